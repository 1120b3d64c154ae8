#pragma once

// What scripts see of probes before and beside a connection: the probes a search found, the
// connection options a probe accepts, the package choices kept per probe, and the small text
// conversions of the probe's replies that these share.

#include "protocol/client/connection_options.h"
#include "protocol/client/found_probe.h"
#include "scripting/values/any.h"

#include <string>
#include <vector>

namespace Scripting {

// The text split at every line feed ("a\nb" gives "a" and "b"; "a\n" gives "a" and "").
std::vector<std::string> SplitLines(const std::string& text);

// [name, value]: a value text that is wholly an optionally signed decimal integer becomes that
// number as an unsigned 32-bit integer (a negative number wraps); any other text stays text.
Any ProbeInfoEntry(const std::string& name, const std::string& value);

// [identifier text, dotted address, how it is reached (1 TCP, 0 UDP)]: the three fields of
// the search record.
Any FoundProbeEntry(const FoundProbe& probe);

// The options of a search: a mapping's items or a list's (name, value) pairs. A lone text is
// one element that is not a pair, refused as such.
Nail::OptionMap SearchOptionsFromAny(const Any& value);

// The option help map as a mapping: each value cut before its first line feed (the default
// alone) unless detailed, when the whole three-line text stays.
Any CommsOptionsMapping(const Nail::OptionMap& help, bool detailed);

// The package choices kept for the probe named by the text, as [active, items]; the defaults
// [false, []] when none are kept. Raises the identifier's InvalidArgError for a bad text.
Any LoadProbePackageChoices(const std::string& identifier);
// Keeps at most ten items (the first ones) and the flag for the probe; nothing is kept for the
// invalid identifier. Items are a list of texts or one text.
void StoreProbePackageChoices(const std::string& identifier, bool active, const Any& items);

} // namespace Scripting
