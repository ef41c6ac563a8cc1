// The test programs' main. The game keeps its state in globals (registered
// variables and commands, the console's history, kept text renderings, the
// pools) and SDL keeps its own (held keys, the mixer), so one test would leave
// them changed for the next. Given more than one test, the program therefore
// runs each in a child process of its own, forked before any test has run:
// every test starts from the program-start state, as it does under ctest,
// which starts the program once per test. Listing, and running a single test
// (ctest's way), stay in this process as plain gtest.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// What a child's exit status says about a test that was skipped.
constexpr int SKIPPED_STATUS = 77;

// '*' matches any run of characters and '?' any single one; everything else
// matches itself.
bool GlobMatches(const char *pattern, const char *name)
{
    if (*pattern == '*')
        return GlobMatches(pattern + 1, name) || (*name && GlobMatches(pattern, name + 1));
    if (!*pattern)
        return !*name;
    return *name && (*pattern == '?' || *pattern == *name) && GlobMatches(pattern + 1, name + 1);
}

// Whether `name` matches one of the ':'-separated patterns.
bool AnyMatches(const std::string &patterns, const std::string &name)
{
    for (size_t start = 0;;) {
        size_t end = patterns.find(':', start);
        if (GlobMatches(patterns.substr(start, end - start).c_str(), name.c_str()))
            return true;
        if (end == std::string::npos)
            return false;
        start = end + 1;
    }
}

// gtest's selection: the full name must match a positive pattern and no
// negative one (those after the first '-'; with only negative patterns every
// name is positive), and disabled tests run only when asked for.
bool Selected(const testing::TestInfo &test)
{
    const std::string filter = GTEST_FLAG_GET(filter);
    const std::string name = std::string(test.test_suite_name()) + "." + test.name();
    const size_t dash = filter.find('-');
    std::string positive = filter.substr(0, dash);
    if (dash != std::string::npos) {
        if (positive.empty())
            positive = "*";
        if (AnyMatches(filter.substr(dash + 1), name))
            return false;
    }
    const std::string disabled = "DISABLED_*:*/DISABLED_*";
    return AnyMatches(positive, name) &&
           (GTEST_FLAG_GET(also_run_disabled_tests) ||
            !(AnyMatches(disabled, test.test_suite_name()) || AnyMatches(disabled, test.name())));
}

std::vector<std::string> SelectedTests()
{
    std::vector<std::string> names;
    const testing::UnitTest &all = *testing::UnitTest::GetInstance();
    for (int i = 0; i < all.total_test_suite_count(); i++) {
        const testing::TestSuite &suite = *all.GetTestSuite(i);
        for (int j = 0; j < suite.total_test_count(); j++) {
            const testing::TestInfo &test = *suite.GetTestInfo(j);
            if (Selected(test))
                names.push_back(std::string(test.test_suite_name()) + "." + test.name());
        }
    }
    return names;
}

// A child prints only its test's own lines (start, failures, result); the
// parent prints the totals.
class TestLinesOnly : public testing::EmptyTestEventListener {
public:
    explicit TestLinesOnly(testing::TestEventListener *printer) : printer(printer) {}
    void OnTestStart(const testing::TestInfo &test) override { printer->OnTestStart(test); }
    void OnTestPartResult(const testing::TestPartResult &result) override { printer->OnTestPartResult(result); }
    void OnTestEnd(const testing::TestInfo &test) override { printer->OnTestEnd(test); }

private:
    std::unique_ptr<testing::TestEventListener> printer;
};

int RunInThisProcess(const std::string &name)
{
    GTEST_FLAG_SET(filter, name);
    testing::TestEventListeners &listeners = testing::UnitTest::GetInstance()->listeners();
    listeners.Append(new TestLinesOnly(listeners.Release(listeners.default_result_printer())));
    int status = RUN_ALL_TESTS();
    return status == 0 && testing::UnitTest::GetInstance()->skipped_test_count() > 0 ? SKIPPED_STATUS : status;
}

const char *Tests(size_t n)
{
    return n == 1 ? "test" : "tests";
}

void PrintList(const char *tag, const std::vector<std::string> &names)
{
    printf("%s %zu %s, listed below:\n", tag, names.size(), Tests(names.size()));
    for (const std::string &name : names)
        printf("%s %s\n", tag, name.c_str());
}

}  // namespace

int main(int argc, char **argv)
{
    testing::InitGoogleTest(&argc, argv);
    const std::vector<std::string> names = SelectedTests();
    // What gtest left in argv (--help, a misspelt flag) makes it show its help.
    if (GTEST_FLAG_GET(list_tests) || names.size() <= 1 || argc > 1)
        return RUN_ALL_TESTS();

    printf("[==========] Running %zu tests, each in a child process of its own.\n", names.size());
    std::vector<std::string> failed, skipped;
    for (const std::string &name : names) {
        fflush(stdout);
        fflush(stderr);
        pid_t pid = fork();
        if (pid == 0)
            return RunInThisProcess(name);  // leaves main, so the exit-time checks run as usual
        int status = 0;
        std::string abnormal;
        if (pid < 0 || waitpid(pid, &status, 0) != pid)
            abnormal = "could not be started";
        else if (WIFSIGNALED(status))
            abnormal = "killed by signal " + std::to_string(WTERMSIG(status)) + ", " + strsignal(WTERMSIG(status));
        else if (WEXITSTATUS(status) == SKIPPED_STATUS)
            skipped.push_back(name);
        else if (WEXITSTATUS(status) == 1)
            failed.push_back(name);  // the child has printed why
        else if (WEXITSTATUS(status) != 0)
            abnormal = "exit status " + std::to_string(WEXITSTATUS(status));
        if (!abnormal.empty()) {
            failed.push_back(name + " (" + abnormal + ")");
            printf("[  FAILED  ] %s\n", failed.back().c_str());
        }
    }

    size_t passed = names.size() - failed.size() - skipped.size();
    printf("[==========] %zu tests ran, each in a child process of its own.\n", names.size());
    printf("[  PASSED  ] %zu %s.\n", passed, Tests(passed));
    if (!skipped.empty())
        PrintList("[  SKIPPED ]", skipped);
    if (!failed.empty())
        PrintList("[  FAILED  ]", failed);
    return failed.empty() ? 0 : 1;
}
