#include "debug/comms/probe_description.h"

#include <algorithm>
#include <cctype>

bool CaseBlindLess::operator()(const std::string& a, const std::string& b) const {
    return std::lexicographical_compare(
        a.begin(), a.end(), b.begin(), b.end(),
        [](unsigned char x, unsigned char y) { return std::tolower(x) < std::tolower(y); });
}

ConnectedCore& SoCDescription::AddCore(const boost::shared_ptr<void>& coreInfo) {
    ConnectedCore core;
    static_cast<DescriptionHead&>(core) = *this;
    core.socIndex = index;
    core.socArgument = socArgument;
    core.index = static_cast<std::int32_t>(cores.size());
    core.coreInfo = coreInfo;
    cores.push_back(std::move(core));
    return cores.back();
}

ProbeDescription::ProbeDescription(const VrellSerialNum& probe, const std::string& transport,
                                   const Nail::OptionMap& options,
                                   const boost::shared_ptr<void>& attachment)
    : attachment(attachment) {
    this->probe = probe;
    this->transport = transport;
    this->options = options;
}

SoCDescription& ProbeDescription::AddSoC(std::int32_t socArgument) {
    SoCDescription soc;
    static_cast<DescriptionHead&>(soc) = *this;
    soc.index = static_cast<std::int32_t>(socs.size());
    soc.socArgument = socArgument;
    socs.push_back(std::move(soc));
    return socs.back();
}
