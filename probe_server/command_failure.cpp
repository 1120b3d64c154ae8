#include "probe_server/command_failure.h"

#include "probe_server/server_exception.h"

#include <string>

namespace exceptions {

const failure_report_texts simulator_failure_texts = {"Simulator exception:", "Unknown exception:"};

namespace {

const char* const command_list_prefix = "DCL Exception ";
const char* const command_list_separator = ": \n";

const char* phrase_of(command_list_step step) {
    switch (step) {
    case command_list_step::attaching:
        return "whilst attaching command list";
    case command_list_step::running:
        return "running command list";
    case command_list_step::in_list:
        return "in command list";
    case command_list_step::detaching:
        return "whilst detaching command list";
    case command_list_step::millisecond_event:
        return "in every millisecond event";
    }
    return "in command list";
}

void report(const std::exception& e, const char* prefix, zel::logger& logger,
            host_protocol& protocol) {
    logger.error(std::string(prefix) + e.what());
    const error_triple status = error_triple_of(e);
    protocol.set_error(status.category, status.code, status.message);
}

} // namespace

void report_command_failure(const std::exception_ptr& failure, zel::logger& logger,
                            host_protocol& protocol, const failure_report_texts& texts) {
    try {
        std::rethrow_exception(failure);
    } catch (const gpf&) {
        throw;
    } catch (const host_disconnected&) {
        // Answering lost the last host: the serve loop's business, not the command's.
        throw;
    } catch (const base_exception& e) {
        report(e, texts.server_exception, logger, protocol);
    } catch (const std::exception& e) {
        report(e, texts.other_exception, logger, protocol);
    }
}

void raise_command_list_failure(std::ostream& listing, command_list_step step,
                                const std::exception& failure) {
    const std::string text = std::string(command_list_prefix) + phrase_of(step) +
                             command_list_separator + failure.what();
    listing << text << "\n";
    raise_category_error(code::bad_parameter, text);
}

} // namespace exceptions
