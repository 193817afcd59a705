// lexaro-cli run's "timing:" line: what the timer thread is granted, with and without the
// rights (RLIMIT_RTPRIO, CAP_SYS_NICE).
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "platform/thread_tuning.h"
#include "tests/app/cli_process.h"

namespace lexaro {
namespace {

using test_support::CliOptions;
using test_support::CliResult;
using test_support::RunCli;

// The fixture prints five firings in text mode, which the text run below counts.
const std::string kRun = std::string(LEXARO_FIXTURES_DIR) + "/short-run.lxp";
// The line expected on standard error when the timer thread gets no real-time class.
const std::string kNormal = "timing: normal priority (no RLIMIT_RTPRIO; see docs/unattended.md)\n";

// lexaro-cli run under prlimit's RLIMIT_RTPRIO and without CAP_SYS_NICE (setpriv drops it
// from the bounding set, which needs root).
CliResult RunWithRtprio(int rtprio, bool json) {
    CliOptions options;
    // prlimit starts setpriv, which starts lexaro-cli, so the limit and the dropped capability
    // both hold for the CLI.
    options.executable = "/usr/bin/prlimit";
    const std::string limit = std::to_string(rtprio);
    // Giving the same number as soft and hard limit keeps the CLI from raising RLIMIT_RTPRIO past
    // it.
    std::vector<std::string> args{"--rtprio=" + limit + ":" + limit,
                                  "/usr/bin/setpriv",
                                  "--bounding-set",
                                  "-sys_nice",
                                  LEXARO_CLI_PATH,
                                  "run",
                                  kRun};
    if (json) args.push_back("--json");
    return RunCli(args, options);
}

TEST(RunTiming, SaysWhatThisMachineGrants) {
    const CliResult r = RunCli({"run", kRun});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    // The expected text comes from the same TimingText(TryTimingClass()) the test process
    // computes, so it matches whatever this machine grants; the timing line is kept apart from
    // r.err, which stays empty.
    EXPECT_EQ(r.timing, "timing: " + TimingText(TryTimingClass()) + "\n");
    EXPECT_EQ(r.err, "");
}

TEST(RunTiming, NormalWithoutRightsInTextAndJson) {
    if (geteuid() != 0) GTEST_SKIP() << "dropping CAP_SYS_NICE from the bounding set needs root";
    const CliResult text = RunWithRtprio(0, false);
    ASSERT_EQ(text.exit_code, 0) << text.err;
    EXPECT_EQ(text.timing, kNormal);
    EXPECT_EQ(text.OutLines().size(), 5u);

    const CliResult json = RunWithRtprio(0, true);
    ASSERT_EQ(json.exit_code, 0) << json.err;
    EXPECT_EQ(json.timing, kNormal);
    ASSERT_FALSE(json.OutLines().empty());
    // In JSON the same text, without the "timing: " prefix, closes the first line's object.
    const std::string field =
        "\"timing\":\"normal priority (no RLIMIT_RTPRIO; see docs/unattended.md)\"}";
    EXPECT_NE(json.OutLines().front().find(field), std::string::npos) << json.OutLines().front();
}

TEST(RunTiming, RtprioLimitAloneGrantsRealTimeUpToIt) {
    if (geteuid() != 0) GTEST_SKIP() << "dropping CAP_SYS_NICE from the bounding set needs root";
    const CliResult r = RunWithRtprio(5, false);
    // A prlimit failure shows as a nonzero exit with "prlimit:" on standard error; that is the
    // machine's limit, not the CLI's.
    if (r.exit_code != 0 && r.err.find("prlimit:") != std::string::npos)
        GTEST_SKIP() << "RLIMIT_RTPRIO cannot be raised to 5 here: " << r.err;
    ASSERT_EQ(r.exit_code, 0) << r.err;
    if (r.timing.find("real-time refused") != std::string::npos)
        GTEST_SKIP() << "the kernel refuses the real-time class here: " << r.timing;
    // With limit 5 and no CAP_SYS_NICE, the granted priority equals the limit.
    EXPECT_EQ(r.timing, "timing: real-time priority 5\n");
}

}  // namespace
}  // namespace lexaro
