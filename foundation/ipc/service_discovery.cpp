#include "foundation/ipc/service_discovery.h"

#include "foundation/net/ip_address.h"
#include "foundation/text/strings.h"

#include <stdexcept>

namespace sd {

const char* const probe_service_type = "_zelkin-xq._tcp";

namespace {

const char* const local_domain = ".local";
const char* const timed_scan_text = "local discoverer does not support timed scans as lookups "
                                    "are instant, use sleep and poll for discovery";
const char* const exact_name_taken_format =
    "Failed to register service with name \"%s\" as it already exists.";
const char* const attempts_exhausted_format =
    "Failed to register service with name \"%s.%s\" after %d attempts.";
const char* const unresolved_format = "Failed to resolve service '%s' of type '%s'";
const char* const numbered_format = "%s-%d";

constexpr unsigned publish_attempts = 100;

// A service published in the registry. It holds its name's claim for as long as its entry
// stands, and a signaller that is readable from the start, since registration completes at
// once.
class local_registered_service : public registered_service_impl {
public:
    // The registry lock must be held. Throws name_clash_error when the name is taken.
    local_registered_service(std::string name, const type_specific_instance& instance,
                             std::uint16_t port, const std::string& text)
        : name_(std::move(name)),
          claim_(instance.type, service_key::of(name_), name_, instance.registry->options()),
          registry_(instance.registry) {
        signaller_.signal();
        registry_->append(
            make_slot(instance.host, instance.type, service_key::of(name_), port, text));
    }

    ~local_registered_service() override {
        // Withdraws the entry. Should the registry be out of reach, the entry stays behind
        // without its claim, and the next purge removes it.
        try {
            const zel::shared_named_lock held = registry_->lock();
            const std::size_t position = registry_->find(service_key::of(name_));
            if (position != container::npos) {
                registry_->remove(position);
            }
        } catch (...) {
        }
    }

    int descriptor() const override { return signaller_.descriptor(); }
    bool registered() const override { return true; }
    std::string name() const override { return name_; }
    std::string domain() const override { return local_domain; }

private:
    // Destroyed in reverse order: the registry, then the signaller, then the claim.
    std::string name_;
    name_claim claim_;
    zel::sockets::signaller signaller_;
    std::shared_ptr<container> registry_;
};

std::string join_lines(const std::vector<std::string>& lines) {
    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i != 0) {
            text += "\n";
        }
        text += lines[i];
    }
    return text;
}

void refuse_timed_scan(std::uint64_t timeout) {
    if (timeout != 0) {
        throw std::runtime_error(timed_scan_text);
    }
}

service_identity identity_of(const service_entry& entry) {
    service_identity identity;
    identity.name = entry.name;
    identity.type = entry.type;
    identity.domain = local_domain;
    identity.aux = 0;
    identity.hash = entry.hash;
    return identity;
}

service_description description_of(const service_entry& entry) {
    service_description description;
    description.identity = identity_of(entry);
    description.host = entry.host;
    description.port = entry.port;
    description.text = zel::tokenize(entry.text, "\n");
    return description;
}

} // namespace

name_generator exact_name(const std::string& name) {
    return [name](unsigned attempt) -> std::string {
        if (attempt == 0) {
            return name;
        }
        throw name_clash_error(zel::format_text(exact_name_taken_format, name.c_str()));
    };
}

name_generator numbered_name(const std::string& name) {
    return [name](unsigned attempt) -> std::string {
        if (attempt == 0) {
            return name;
        }
        return zel::format_text(numbered_format, name.c_str(), static_cast<int>(attempt + 1));
    };
}

name_generator numbered_name_at_host(const std::string& name, const std::string& host) {
    const name_generator numbered = numbered_name(name);
    return [numbered, host](unsigned attempt) { return numbered(attempt) + "@" + host; };
}

local::local(const registry_options& options) : options_(options) {}

int local::max_name_length() const {
    return static_cast<int>(stored_name_length);
}

std::shared_ptr<type_specific_instance> local::instance(const std::string& type) {
    auto found = types_.find(type);
    if (found != types_.end()) {
        return found->second;
    }
    auto created = std::make_shared<type_specific_instance>();
    created->type = type;
    created->host = zel::local_host_name();
    created->registry = std::make_shared<container>(type, options_);
    types_.emplace(type, created);
    return created;
}

registered_service local::publish(const name_generator& generator, const std::string& type,
                                  std::uint16_t port, const std::vector<std::string>& text) {
    const std::string joined = join_lines(text);
    const std::shared_ptr<type_specific_instance> found = instance(type);
    const zel::shared_named_lock held = found->registry->lock();
    found->registry->purge();
    for (unsigned attempt = 0; attempt < publish_attempts; ++attempt) {
        std::string name = generator(attempt);
        try {
            return registered_service(
                std::make_shared<local_registered_service>(std::move(name), *found, port, joined));
        } catch (const name_clash_error&) {
            // Taken: try the next name.
        }
    }
    throw name_clash_error(zel::format_text(attempts_exhausted_format, type.c_str(),
                                            generator(0).c_str(),
                                            static_cast<int>(publish_attempts)));
}

std::vector<service_identity> local::browse(const std::string& type, std::uint64_t timeout) {
    refuse_timed_scan(timeout);
    const std::shared_ptr<type_specific_instance> found = instance(type);
    const zel::shared_named_lock held = found->registry->lock();
    found->registry->purge();
    std::vector<service_identity> identities;
    const std::size_t count = found->registry->size();
    identities.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        identities.push_back(identity_of(found->registry->entry(i)));
    }
    return identities;
}

service_description local::resolve(const service_identity& identity) {
    const std::shared_ptr<type_specific_instance> found = instance(identity.type);
    const zel::shared_named_lock held = found->registry->lock();
    const std::size_t position =
        found->registry->find_live(service_key(identity.name, identity.hash));
    if (position == container::npos) {
        throw error(
            zel::format_text(unresolved_format, identity.name.c_str(), identity.type.c_str()));
    }
    return description_of(found->registry->entry(position));
}

std::optional<service_description> local::lookup(const std::string& type, const std::string& name,
                                                 std::uint64_t timeout) {
    refuse_timed_scan(timeout);
    const std::shared_ptr<type_specific_instance> found = instance(type);
    const zel::shared_named_lock held = found->registry->lock();
    const std::size_t position = found->registry->find_live(service_key::of(name));
    if (position == container::npos) {
        return std::nullopt;
    }
    return description_of(found->registry->entry(position));
}

std::unique_ptr<publisher_discoverer> create_local(const registry_options& options) {
    return std::make_unique<local>(options);
}

} // namespace sd
