#pragma once
// The failures of the board support model. Name errors have two refinements in the sources that
// raise them (a leading digit, characters outside the name rule) so that a loader can repair the
// name; callers outside see them as bsp::NameError.
#include <exception>
#include <stdexcept>
#include <string>

namespace zel {

// A walk over a board description met a null object or an object of a class it does not know.
class type_not_found : public std::exception {
public:
    const char* what() const noexcept override;
};

} // namespace zel

namespace bsp {

// A name was refused by the naming rules of the object that was to carry it.
class NameError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A parameter's value text could not be converted.
class ExpressionError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A description could not be loaded or converted.
class LoadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A board description with no core configuration that the legacy table can take.
class BoardContainsNoConfigurationError : public LoadError {
public:
    BoardContainsNoConfigurationError();
};

// Loading was cancelled through the progress object.
class LoadAborted : public std::runtime_error {
public:
    LoadAborted();
};

// The names that repair code catches separately: a name beginning with a digit, and a name
// holding characters outside [a-zA-Z_0-9].
class NameNumericError : public NameError {
public:
    using NameError::NameError;
};
class NameInvalidChars : public NameError {
public:
    using NameError::NameError;
};

} // namespace bsp
