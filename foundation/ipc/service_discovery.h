#pragma once

// Publishing network services under a type and a name, and finding the services of a type.
// The one implementation, local, keeps them in the same-host registry, so it finds the
// services published on this machine.

#include "foundation/ipc/service_registry.h"
#include "foundation/net/wait.h"
#include "foundation/net/waitable.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace sd {

// The type under which probe servers publish themselves.
extern const char* const probe_service_type;

struct service_identity {
    std::string name;
    std::string type;
    std::string domain;
    // Takes part in no comparison.
    std::uint32_t aux = 0;
    // With the name, identifies a service whose name was stored cut.
    std::uint32_t hash = 0;
};

struct service_description {
    service_identity identity;
    std::string host;
    std::uint16_t port = 0;
    std::vector<std::string> text;
};

// The name to try at each attempt, counting from 0; may throw to give up.
using name_generator = std::function<std::string(unsigned attempt)>;

// The name itself, and no other: a second attempt throws name_clash_error.
name_generator exact_name(const std::string& name);
// The name, then name-2, name-3 and so on.
name_generator numbered_name(const std::string& name);
// As numbered_name, each followed by "@" and the host.
name_generator numbered_name_at_host(const std::string& name, const std::string& host);

// What a publication answers while it is in force: a waitable that is readable once the
// service is registered.
class registered_service_impl : public zel::sockets::waitable {
public:
    ~registered_service_impl() override = default;
    virtual bool registered() const = 0;
    virtual std::string name() const = 0;
    virtual std::string domain() const = 0;
};

// A publication. Copies share it; it ends when the last copy goes. A moved-from publication
// holds nothing: no descriptor, not registered.
class registered_service : public zel::sockets::waitable {
public:
    explicit registered_service(std::shared_ptr<registered_service_impl> impl)
        : impl_(std::move(impl)) {}
    ~registered_service() override = default;
    registered_service(const registered_service&) = default;
    registered_service(registered_service&&) = default;
    registered_service& operator=(const registered_service&) = default;
    registered_service& operator=(registered_service&&) = default;

    int descriptor() const override {
        return impl_ ? impl_->descriptor() : zel::sockets::no_descriptor;
    }
    bool registered() const { return impl_ && impl_->registered(); }
    std::string name() const { return impl_ ? impl_->name() : std::string(); }
    std::string domain() const { return impl_ ? impl_->domain() : std::string(); }

private:
    std::shared_ptr<registered_service_impl> impl_;
};

class implementation {
public:
    virtual int max_name_length() const = 0;
    virtual ~implementation() = default;
};

class discoverer : public virtual implementation {
public:
    // Timeouts are in microseconds.
    virtual std::vector<service_identity> browse(const std::string& type,
                                                 std::uint64_t timeout) = 0;
    virtual service_description resolve(const service_identity& identity) = 0;
    virtual std::optional<service_description>
    lookup(const std::string& type, const std::string& name, std::uint64_t timeout) = 0;
};

class publisher : public virtual implementation {
public:
    virtual registered_service publish(const name_generator& generator, const std::string& type,
                                       std::uint16_t port,
                                       const std::vector<std::string>& text) = 0;
};

class publisher_discoverer : public discoverer, public publisher {};

// The registry of one type as one local discoverer uses it.
struct type_specific_instance {
    std::string type;
    std::string host;
    std::shared_ptr<container> registry;
};

class local : public publisher_discoverer {
public:
    explicit local(const registry_options& options = {});

    int max_name_length() const override;
    // Only a timeout of 0: the registry answers at once, and a caller that waits for a service
    // to appear polls.
    std::vector<service_identity> browse(const std::string& type, std::uint64_t timeout) override;
    service_description resolve(const service_identity& identity) override;
    std::optional<service_description> lookup(const std::string& type, const std::string& name,
                                              std::uint64_t timeout) override;
    // Tries up to 100 names of the generator; throws name_clash_error when all are taken.
    registered_service publish(const name_generator& generator, const std::string& type,
                               std::uint16_t port, const std::vector<std::string>& text) override;

private:
    std::shared_ptr<type_specific_instance> instance(const std::string& type);

    registry_options options_;
    std::map<std::string, std::shared_ptr<type_specific_instance>> types_;
};

std::unique_ptr<publisher_discoverer> create_local(const registry_options& options = {});

} // namespace sd
