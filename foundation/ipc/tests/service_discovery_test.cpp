/*
 * Exercises the registry through which processes of one host publish and find services by type and
 * name. A publication pairs a slot in the table of its type with a claim on the name, and it
 * counts for as long as its publisher holds that claim. The tests publish from the test process
 * and from forked children, end publications by release, by kill or by dropping the last copy, and
 * then ask lookup, browse and resolve what is left. The parties meet through the options of one
 * registry_sandbox.
 */
#include "foundation/ipc/service_discovery.h"
#include "foundation/ipc/shared_memory_segment.h"
#include "foundation/net/ip_address.h"
#include "foundation/tests/support/forked_child.h"
#include "foundation/tests/support/registry_sandbox.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using test_support::child_side;
using test_support::forked_child;
using testing::ElementsAre;
using testing::IsEmpty;

const std::string type = "_xq-test._tcp";

// The same text comes from exact_name itself and from a publish() that it refuses, so the tests
// compare it whole.
std::string taken_text(const std::string& name) {
    return "Failed to register service with name \"" + name + "\" as it already exists.";
}

TEST(NameGeneratorTest, EachGeneratorNamesItsAttempts) {
    struct case_t {
        sd::name_generator generator;
        std::vector<std::string> names;
    };
    // Attempt 0 gives the plain name and attempt n the number n + 1, so attempt 1 is "cfg-2". With
    // a host, the number goes before the "@".
    const case_t cases[] = {
        {sd::exact_name("cfg"), {"cfg"}},
        {sd::numbered_name("cfg"), {"cfg", "cfg-2", "cfg-3", "cfg-4"}},
        {sd::numbered_name_at_host("cfg", "box"), {"cfg@box", "cfg-2@box", "cfg-3@box"}},
    };
    for (const auto& c : cases) {
        for (unsigned attempt = 0; attempt < c.names.size(); ++attempt) {
            EXPECT_EQ(c.generator(attempt), c.names[attempt]);
        }
    }
    try {
        // There is no second choice for an exact name. Throwing on attempt 1 is what ends the
        // publication when the name is taken.
        sd::exact_name("cfg")(1);
        ADD_FAILURE() << "exact_name gave a second name";
    } catch (const sd::name_clash_error& e) {
        EXPECT_EQ(e.what(), taken_text("cfg"));
    }
}

std::vector<std::string> names_of(const std::vector<sd::service_identity>& identities) {
    std::vector<std::string> names;
    for (const auto& identity : identities) {
        names.push_back(identity.name);
    }
    return names;
}

bool readable(const zel::sockets::waitable& w) {
    pollfd p{w.descriptor(), POLLIN, 0};
    // A zero timeout asks without waiting. poll also returns 1 for an error or a hang-up, so
    // POLLIN is checked on its own.
    return ::poll(&p, 1, 0) == 1 && (p.revents & POLLIN) != 0;
}

class ServiceDiscoveryTest : public testing::Test {
protected:
    std::unique_ptr<sd::publisher_discoverer> make_local(std::uint64_t lock_limit = 5000000) {
        return sd::create_local(sandbox.options(lock_limit));
    }

    // A child process that publishes name and stays until released or killed.
    std::unique_ptr<forked_child> publish_in_child(const std::string& name, std::uint16_t port,
                                                   const std::vector<std::string>& text) {
        const sd::registry_options options = sandbox.options();
        auto child = std::make_unique<forked_child>([=](child_side& side) {
            // The child builds its own discoverer from the same options, so it meets the parent
            // through the registry and not through state copied by the fork.
            auto theirs = sd::create_local(options);
            sd::registered_service service =
                theirs->publish(sd::numbered_name(name), type, port, text);
            side.send(service.name());
            side.wait_for_release();
        });
        // The name must still be free when this is called: with a clash the child would report a
        // numbered name, such as "probe-2".
        EXPECT_EQ(child->receive(), name);
        return child;
    }

    // The order of these two members matters: sandbox has to be built before discovery, whose
    // initializer takes its options, and is destroyed after it.
    test_support::registry_sandbox sandbox;
    std::unique_ptr<sd::publisher_discoverer> discovery = make_local();
};

TEST_F(ServiceDiscoveryTest, AServicePublishedByAnotherProcessIsFoundUntilItEnds) {
    auto publisher = publish_in_child("probe", 4321, {"a", "", "b"});

    const auto found = discovery->lookup(type, "probe", 0);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->identity.name, "probe");
    EXPECT_EQ(found->identity.type, type);
    EXPECT_EQ(found->identity.domain, ".local");
    EXPECT_EQ(found->identity.aux, 0u);
    // A name that fits its field has hash 0; a nonzero hash marks a name that was cut to fit.
    EXPECT_EQ(found->identity.hash, 0u);
    EXPECT_EQ(found->host, zel::local_host_name());
    EXPECT_EQ(found->port, 4321);
    // An empty line does not come back.
    EXPECT_THAT(found->text, ElementsAre("a", "b"));

    const auto identities = discovery->browse(type, 0);
    ASSERT_THAT(names_of(identities), ElementsAre("probe"));
    const sd::service_description resolved = discovery->resolve(identities[0]);
    EXPECT_EQ(resolved.port, 4321);
    EXPECT_THAT(resolved.text, ElementsAre("a", "b"));

    publisher->release();
    EXPECT_EQ(publisher->wait(), 0);
    EXPECT_FALSE(discovery->lookup(type, "probe", 0));
    EXPECT_THAT(discovery->browse(type, 0), IsEmpty());
    // A service that is gone is an empty result for lookup but an exception from resolve, so a
    // caller that keeps identities from browse must expect the error.
    try {
        discovery->resolve(identities[0]);
        ADD_FAILURE() << "resolved a withdrawn service";
    } catch (const sd::error& e) {
        EXPECT_EQ(std::string(e.what()),
                  "Failed to resolve service 'probe' of type '" + type + "'");
    }
}

TEST_F(ServiceDiscoveryTest, AKilledPublisherIsNeverReportedAgain) {
    auto publisher = publish_in_child("doomed", 1, {});
    ASSERT_TRUE(discovery->lookup(type, "doomed", 0));
    const auto identities = discovery->browse(type, 0);
    ASSERT_EQ(identities.size(), 1u);
    publisher->kill();

    // The killed publisher could not withdraw its slot, so these answers have to come from its
    // lost claim and not from the table alone.
    EXPECT_FALSE(discovery->lookup(type, "doomed", 0));
    EXPECT_THROW(discovery->resolve(identities[0]), sd::error);
    EXPECT_THAT(discovery->browse(type, 0), IsEmpty());
}

TEST_F(ServiceDiscoveryTest, ANameTakenElsewhereIsNumberedOrRefused) {
    auto publisher = publish_in_child("cfg", 1, {});
    sd::registered_service second = discovery->publish(sd::numbered_name("cfg"), type, 2, {});
    EXPECT_EQ(second.name(), "cfg-2");
    try {
        discovery->publish(sd::exact_name("cfg"), type, 3, {});
        ADD_FAILURE() << "published a taken name";
    } catch (const sd::name_clash_error& e) {
        EXPECT_EQ(e.what(), taken_text("cfg"));
    }
    // The refused publication left no slot, and the numbered one comes after the first.
    EXPECT_THAT(names_of(discovery->browse(type, 0)), ElementsAre("cfg", "cfg-2"));
}

TEST_F(ServiceDiscoveryTest, PublishingTwiceInOneProcessNumbersTheSecond) {
    sd::registered_service first = discovery->publish(sd::numbered_name("cfg"), type, 1, {});
    // A named_mutex does not exclude its own process, so a file lock by itself would let the
    // second "cfg" through. A clash between publications of one process has to be noticed too.
    sd::registered_service second = discovery->publish(sd::numbered_name("cfg"), type, 2, {});
    EXPECT_EQ(first.name(), "cfg");
    EXPECT_EQ(second.name(), "cfg-2");
    EXPECT_THROW(discovery->publish(sd::exact_name("cfg"), type, 3, {}), sd::name_clash_error);
    EXPECT_EQ(discovery->lookup(type, "cfg-2", 0)->port, 2);
}

TEST_F(ServiceDiscoveryTest, APublicationIsReadyAtOnceAndEndsWithItsLastCopy) {
    auto service = std::make_unique<sd::registered_service>(
        discovery->publish(sd::exact_name("svc"), type, 7, {"line"}));
    EXPECT_TRUE(service->registered());
    EXPECT_EQ(service->name(), "svc");
    EXPECT_EQ(service->domain(), ".local");
    // The descriptor is ready as soon as publish() returns, so code that waits for the
    // registration in an event loop goes on at once.
    EXPECT_TRUE(readable(*service));

    sd::registered_service copy = *service;
    service.reset();
    EXPECT_TRUE(discovery->lookup(type, "svc", 0));
    { sd::registered_service last = std::move(copy); }
    // The move took the publication out of copy. The end of the moved-to object therefore withdrew
    // the service, although copy itself is still in scope.
    EXPECT_FALSE(discovery->lookup(type, "svc", 0));
    EXPECT_THAT(discovery->browse(type, 0), IsEmpty());
    // The name is free again.
    EXPECT_EQ(discovery->publish(sd::exact_name("svc"), type, 8, {}).name(), "svc");
}

TEST_F(ServiceDiscoveryTest, ALongNameIsStoredCutAndStillFound) {
    const std::string name = std::string(64, 'L') + "0123456789abcdef";
    sd::registered_service service = discovery->publish(sd::exact_name(name), type, 9, {});
    EXPECT_EQ(discovery->max_name_length(), 64);

    const auto found = discovery->lookup(type, name, 0);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->identity.name, std::string(64, 'L'));
    EXPECT_NE(found->identity.hash, 0u);
    // The 80-character name is stored as its first 64 characters and a hash of nonzero value.
    // Asking for those 64 letters alone means a name that fits, with hash 0, so it must not match.
    // Without the hash two different services would be taken for one.
    EXPECT_FALSE(discovery->lookup(type, std::string(64, 'L'), 0));

    const auto identities = discovery->browse(type, 0);
    ASSERT_EQ(identities.size(), 1u);
    EXPECT_EQ(identities[0].name, std::string(64, 'L'));
    EXPECT_EQ(identities[0].hash, found->identity.hash);
    EXPECT_EQ(discovery->resolve(identities[0]).port, 9);
}

TEST_F(ServiceDiscoveryTest, TimedScansAreRefusedWithoutTouchingTheRegistry) {
    const std::string text = "local discoverer does not support timed scans as lookups are "
                             "instant, use sleep and poll for discovery";
    try {
        discovery->browse(type, 1);
        ADD_FAILURE() << "browse accepted a timeout";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(e.what(), text);
    }
    try {
        discovery->lookup(type, "x", 1);
        ADD_FAILURE() << "lookup accepted a timeout";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(e.what(), text);
    }
    // The segment of a type is created on first use, so its absence shows that the timeout was
    // refused before the registry was opened.
    struct stat st {};
    EXPECT_NE(::stat(sandbox.segment_file(type).c_str(), &st), 0);
}

TEST_F(ServiceDiscoveryTest, AFullTableRefusesTheNextServiceAndReleasesItsClaim) {
    const sd::registry_options options = sandbox.options();
    forked_child filler([&](child_side& side) {
        sd::container registry(type, options);
        auto held = registry.lock();
        // The claims must live as long as the child does: a slot whose claim nobody holds is taken
        // for stale, and the table would not count as full.
        std::vector<std::unique_ptr<sd::name_claim>> claims;
        for (int i = 0; i < 256; ++i) {
            const std::string name = "s" + std::to_string(i);
            claims.push_back(
                std::make_unique<sd::name_claim>(type, sd::service_key::of(name), name, options));
            registry.append(sd::make_slot("host", type, sd::service_key::of(name), 1, ""));
        }
        // The registry lock is given up before the child reports, or the parent's calls would wait
        // for it until their limit ran out.
        held.reset();
        side.send("full");
        side.wait_for_release();
    });
    ASSERT_EQ(filler.receive(), "full");
    try {
        discovery->publish(sd::exact_name("extra"), type, 1, {});
        ADD_FAILURE() << "published into a full table";
    } catch (const sd::error& e) {
        EXPECT_STREQ(e.what(), "Can't publish extra as the maximum number of services have "
                               "already been published (256)");
    }
    EXPECT_EQ(discovery->browse(type, 0).size(), 256u);
    // Taking the claim by hand proves that the refused publish() let go of it. A claim left behind
    // would block the name while no service stood under it.
    EXPECT_NO_THROW(sd::name_claim(type, sd::service_key::of("extra"), "extra", options));

    // The kill drops all 256 claims at once. The next publish() has to clear out stale slots to
    // find room.
    filler.kill();
    EXPECT_EQ(discovery->publish(sd::exact_name("extra"), type, 1, {}).name(), "extra");
}

TEST_F(ServiceDiscoveryTest, AGeneratorThatGivesUpOrRunsOutEndsThePublication) {
    sd::registered_service held = discovery->publish(sd::exact_name("same"), type, 1, {});
    unsigned calls = 0;
    // Ignores the attempt number and offers the taken name again and again, so that the limit
    // inside publish() has to end the loop.
    const sd::name_generator always_same = [&](unsigned) {
        ++calls;
        return std::string("same");
    };
    try {
        discovery->publish(always_same, type, 1, {});
        ADD_FAILURE() << "published a taken name";
    } catch (const sd::name_clash_error& e) {
        EXPECT_EQ(std::string(e.what()),
                  "Failed to register service with name \"" + type + ".same\" after 100 attempts.");
    }
    // The first name and 100 further tries make 101 calls.
    EXPECT_EQ(calls, 101u);

    const sd::name_generator refusing = [](unsigned) -> std::string {
        throw std::logic_error("no names today");
    };
    // An exception of the generator's own reaches the caller with its type unchanged.
    EXPECT_THROW(discovery->publish(refusing, type, 1, {}), std::logic_error);
    EXPECT_THAT(names_of(discovery->browse(type, 0)), ElementsAre("same"));
}

TEST_F(ServiceDiscoveryTest, UnusableRegistriesAndNamesAreClearErrors) {
    // A name with "/" would reach another path through its claim.
    EXPECT_THROW(discovery->publish(sd::exact_name("a/b"), type, 1, {}), zel::mutex_error);
    EXPECT_THAT(discovery->browse(type, 0), IsEmpty());
    // The type becomes part of object names as well, so a "/" in it is refused in the same way.
    EXPECT_THROW(discovery->browse("_a/b._tcp", 0), zel::mutex_error);

    // A table cut short by someone else.
    const std::string other = "_xq-short._tcp";
    { sd::container create(other, sandbox.options()); }
    // Leaves the segment far smaller than a table. Touching mapped pages that lie wholly beyond
    // the end of the file would raise SIGBUS, so the size has to be checked on opening and
    // reported as an exception.
    ASSERT_EQ(::truncate(sandbox.segment_file(other).c_str(), 100), 0);
    auto fresh = make_local();
    EXPECT_THROW(fresh->lookup(other, "x", 0), zel::shared_memory_error);
}

TEST_F(ServiceDiscoveryTest, ARegistryLockHeldByAnotherProcessEndsInAnError) {
    // A small lock limit makes the calls below give up soon instead of holding up the test run.
    auto quick = make_local(2000);
    // This first call shows that the registry works through quick, so the failures that follow
    // come from the held lock.
    ASSERT_THAT(quick->browse(type, 0), IsEmpty());
    const auto holder = sandbox.hold_registry_lock(type);
    EXPECT_THROW(quick->publish(sd::exact_name("x"), type, 1, {}), zel::mutex_error);
    EXPECT_THROW(quick->lookup(type, "x", 0), zel::mutex_error);
    holder->release();
    holder->wait();
    // The same discoverer works again once the lock is free: an exceeded limit leaves it usable.
    EXPECT_EQ(quick->publish(sd::exact_name("x"), type, 1, {}).name(), "x");
}

TEST(ProbeServiceTypeTest, IsTheSharedTypeName) {
    // Publisher and seeker meet only under the same type, so a change of this constant would hide
    // programs built with the old value from those with the new one.
    EXPECT_STREQ(sd::probe_service_type, "_zelkin-xq._tcp");
}

} // namespace
