#include "probe_server/remote_patterns.h"

#include "foundation/text/regex.h"
#include "probe_server/tests/support/loopback_host.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

using loopback_test::python;

// Python's verdict: whether any of the patterns matches the whole identifier, ignoring case;
// one '0' or '1' per identifier.
std::string python_verdicts(const std::vector<std::string>& patterns,
                            const std::vector<std::string>& identifiers) {
    std::vector<std::string> args{std::to_string(patterns.size())};
    args.insert(args.end(), patterns.begin(), patterns.end());
    args.insert(args.end(), identifiers.begin(), identifiers.end());
    return python("import re,sys\n"
                  "n=int(sys.argv[1])\n"
                  "p=sys.argv[2:2+n]\n"
                  "print(''.join('1' if any(re.fullmatch(x,i,re.I) for x in p) else '0' "
                  "for i in sys.argv[2+n:]))",
                  args);
}

std::string verdicts(const remote_pattern_matcher& m, const std::vector<std::string>& ids) {
    std::string out;
    for (const auto& id : ids) {
        out += m.matches(id) ? '1' : '0';
    }
    return out;
}

struct pattern_case {
    std::string allow;
    std::string user;
    std::vector<std::string> hosts;
    std::vector<std::string> patterns;
};

const std::vector<std::string> identifiers = {
    "j.doe+x@box",      "J.DOE+X@Box.Lab",
    "jxdoe+x@box",      "j.doexx@box",
    "j.doe+x@",         "xj.doe+x@box",
    "j.doe+x@boxy",     "j.doe+x@box.local",
    "j.doe+x@srv",      "j.doe+x@SRV.corp",
    "guest@anywhere",   "j.doe+x@a\nb",
    "me@build",         "me@build.lab",
    "me@buildx",        "j.doe+x@lab1.site",
    "j.doe+x@lab1",     "someone@box",
    "j.doe+x@box.lab",  "j.doe+x@box.lab.x",
    "guest@anywhere\n", "",
};

TEST(RemotePatterns, PatternsAreBuiltAndMatchLikePython) {
    const std::string u = "j\\.doe\\+x";
    const pattern_case cases[] = {
        {"all", "j.doe+x", {"box"}, {".*"}},
        {"none",
         "j.doe+x",
         {"box", "srv.corp"},
         {u + "@box", u + "@box\\..*", u + "@srv", u + "@srv\\.local", u + "@srv\\.corp"}},
        {"/$(USER)@.*/", "j.doe+x", {"box"}, {u + "@box", u + "@box\\..*", u + "@.*"}},
        {"/$(USER)@$(HOST)/, build.local",
         "me",
         {"box.lab"},
         {"me@box", "me@box\\.local", "me@box\\.lab", "me@box", "me@box\\.local", "me@box\\.lab",
          "me@build", "me@build\\..*"}},
        {" /guest@.*/ ,\tlab1.site\n",
         "j.doe+x",
         {},
         {"guest@.*", u + "@lab1", u + "@lab1\\.local", u + "@lab1\\.site"}},
        {"/(?:guest|j\\.doe\\+x)@box(\\.lab)?/",
         "nobody",
         {},
         {"(?:guest|j\\.doe\\+x)@box(\\.lab)?"}},
    };
    for (const auto& c : cases) {
        const remote_pattern_matcher matcher(c.allow, c.user, c.hosts);
        EXPECT_EQ(matcher.patterns(), c.patterns) << c.allow;
        EXPECT_EQ(matcher.allow_remotes(), c.allow);
        EXPECT_EQ(verdicts(matcher, identifiers), python_verdicts(c.patterns, identifiers))
            << c.allow;
    }
}

TEST(RemotePatterns, TheDefaultAdmitsOnlyTheServersUserFromAnyHost) {
    const remote_pattern_matcher matcher("/$(USER)@.*/", "j.doe+x", {});
    EXPECT_TRUE(matcher.matches("J.Doe+X@far.away"));
    EXPECT_FALSE(matcher.matches("j.doe+xx@far.away"));
    EXPECT_FALSE(matcher.matches("jadoe+x@far.away"));
    EXPECT_FALSE(matcher.matches("j.doe+x"));
}

TEST(RemotePatterns, LocalHostForms) {
    const std::vector<std::string> expected = {"box",         "box\\..*",    "srv",
                                               "srv\\.local", "srv\\.a\\.b", "pc",
                                               "pc\\..*",     "x\\+1",       "x\\+1\\..*"};
    EXPECT_EQ(local_host_forms({"box", "srv.a.b", "pc.local", "x+1"}), expected);
    EXPECT_EQ(regex_escape("\\.[]{}()*+?|^$a-z"), "\\\\\\.\\[\\]\\{\\}\\(\\)\\*\\+\\?\\|\\^\\$a-z");
}

TEST(RemotePatterns, UnterminatedExpressionsNameTheirPiece) {
    const std::pair<std::string, std::string> cases[] = {
        {"/abc", "Allowed remote expression 1 \"/abc\" is not valid: Unterminated '/'"},
        {",/abc", "Allowed remote expression 2 \"/abc\" is not valid: Unterminated '/'"},
        {"/", "Allowed remote expression 1 \"/\" is not valid: Unterminated '/'"},
        {"host, /x\"y\t ",
         "Allowed remote expression 2 \"/x\\\"y\" is not valid: Unterminated '/'"},
    };
    for (const auto& [allow, message] : cases) {
        try {
            remote_pattern_matcher(allow, "me", {"box"});
            ADD_FAILURE() << allow;
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), message);
        }
    }
}

TEST(RemotePatterns, RejectedExpressionsCarryTheLibrarysMessage) {
    std::string library_message;
    try {
        zel::regex("a(b", zel::regex::perl | zel::regex::icase);
    } catch (const zel::regex_error& e) {
        library_message = e.what();
    }
    ASSERT_FALSE(library_message.empty());
    const std::pair<std::string, std::string> cases[] = {
        {"/a(b/", "Allowed remote expression 1 \"a(b\" is not valid: "},
        {"box,/ok/,/a(b/", "Allowed remote expression 3 \"a(b\" is not valid: "},
    };
    for (const auto& [allow, prefix] : cases) {
        try {
            remote_pattern_matcher(allow, "me", {"box"});
            ADD_FAILURE() << allow;
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), prefix + library_message);
        }
    }
    try {
        remote_pattern_matcher("/a$(HOST)(/", "me", {"box"});
        ADD_FAILURE();
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()).rfind("Allowed remote expression 1 \"abox(\"", 0), 0u)
            << e.what();
    }
}

} // namespace
