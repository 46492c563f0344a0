/*
 * Checks the logging library by comparing its output with exact expected text, colour codes
 * included. Most logger tests get their logger from a fixture that injects a memory writer, a base
 * time and a clock five seconds later, so a line reads [0005] however long the test takes. A call
 * passes the level threshold, is formatted, and lands in that writer, a file, a standard stream, a
 * host callback or a subscriber. Files and subscriber results are examined only after Close, which
 * ends delivery. The formatter, level parsing and line throttle are also tested directly, without
 * a logger.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>
#include <vector>

#include "log/line_throttle.h"
#include "log/logger.h"
#include "support/log_capture.h"

namespace pelix::log {
namespace {

using namespace std::chrono_literals;

// A whole second, so offsets such as 5s map straight to [0005]. Being far from a year's end, it
// also lets the "%Y" case expect 2023 in any time zone.
const TimePoint kBase{std::chrono::seconds(1'700'000'000)};  // mid-November 2023

std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream buf;
    buf << in.rdbuf();
    return buf.str();
}

using test::LogCapture;

// Stands in for the host application's callback and records each call in order, with its level, so
// a test can compare the whole sequence at once.
class CapturePlatform : public PlatformWriter {
  public:
    void WriteMessage(Level level, const std::string& message) override {
        messages.emplace_back(level, message);
    }
    std::vector<std::pair<Level, std::string>> messages;
};

// A factory writing to memory, five seconds after its base time, and a scratch folder.
class LogTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp writes the generated name over the X characters, so the pattern has to be a
        // writable array and not a string literal.
        char pattern[] = "/tmp/log_test.XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    // Overwrites the writer, base time and clock in the options it is given, so a test sets only
    // the options it cares about. The factory pointer is dereferenced without a check, so options
    // that yield no factory, such as disabled or an unknown level, must go to New directly.
    Logger make(Options options) {
        options.defaultWriter = out_;
        options.baseTime = kBase;
        // The clock captures the fixture and reads now_ at each call, so the logger must not be
        // used after the test object is gone.
        options.clock = [this] { return now_; };
        auto factory = New(options);
        EXPECT_TRUE(factory.ok()) << factory.error.text();
        return factory.value->NewLogger("PELIX");
    }

    std::shared_ptr<LogCapture> out_ = std::make_shared<LogCapture>();
    TimePoint now_ = kBase + 5s;
    std::filesystem::path dir_;
};

// Covers the order level, time, tag, message. No context is passed, so the id bracket is absent
// here; the next test covers it.
TEST(FormatTest, LineLayout) {
    const Formatter colors{.BaseTime = kBase};
    const Formatter plain{.BaseTime = kBase, .DisableColors = true};
    struct Case {
        const char* name;
        Formatter formatter;
        Level level;
        std::string_view tag, message;
        std::chrono::milliseconds since;
        std::string want;
    };
    // The bracket holds whole seconds since BaseTime, padded to at least four digits: 999ms gives
    // 0000, while 12345s keeps all five. DisableTimestamp removes the bracket entirely, and
    // FullTimestamp puts the formatted time in front of the level instead. A message that already
    // ends in a line feed gets no second one, and loses its own under DisableLineBreak.
    const Case cases[] = {
        {"colour", colors, InfoLevel, "PELIX", "Login Start", 5s,
         "\x1b[36mINFO\x1b[0m[0005] PELIX: Login Start\n"},
        {"plain", plain, InfoLevel, "PELIX", "Login Start", 5s, "INFO[0005] PELIX: Login Start\n"},
        {"warn yellow", colors, WarnLevel, "PELIX", "w", 5s,
         "\x1b[33mWARN\x1b[0m[0005] PELIX: w\n"},
        {"error red", colors, ErrorLevel, "PELIX", "e", 5s,
         "\x1b[31mERROR\x1b[0m[0005] PELIX: e\n"},
        {"debug white", colors, DebugLevel, "PELIX", "d", 5s,
         "\x1b[37mDEBUG\x1b[0m[0005] PELIX: d\n"},
        {"unknown level uncoloured", colors, 9, "PELIX", "u", 5s, "UNKNOWN[0005] PELIX: u\n"},
        {"part second rounds down", plain, InfoLevel, "PELIX", "m", 999ms, "INFO[0000] PELIX: m\n"},
        {"wider than four digits", plain, InfoLevel, "PELIX", "m", 12345s,
         "INFO[12345] PELIX: m\n"},
        {"no tag", plain, InfoLevel, "", "m", 5s, "INFO[0005] m\n"},
        {"line feed not doubled", plain, InfoLevel, "PELIX", "m\n", 5s, "INFO[0005] PELIX: m\n"},
        {"no line break",
         {.BaseTime = kBase, .DisableColors = true, .DisableLineBreak = true},
         InfoLevel,
         "PELIX",
         "m\n",
         5s,
         "INFO[0005] PELIX: m"},
        {"no timestamp",
         {.BaseTime = kBase, .DisableColors = true, .DisableTimestamp = true},
         InfoLevel,
         "PELIX",
         "m",
         5s,
         "INFO PELIX: m\n"},
        {"full timestamp",
         {.FullTimestamp = true, .TimestampFormat = "%Y"},
         InfoLevel,
         "PELIX",
         "m",
         5s,
         "2023 \x1b[36mINFO\x1b[0m PELIX: m\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.formatter.Format({}, c.level, c.tag, c.message, kBase + c.since), c.want)
            << c.name;
    }
}

// The colour follows from the id, so one connection keeps its colour over all its lines. Id 100
// becomes 116, which is 100 + 16. Id 300 becomes 300 - 256 = 44, and its mirrored colour is 231 -
// 44 = 187.
TEST(FormatTest, IdIsColouredReadablyAndShowsItsAge) {
    const TimePoint now = kBase + 5s;
    struct Case {
        std::uint32_t id;
        bool colors;
        std::chrono::milliseconds age;
        std::string want;
    };
    const Case cases[] = {
        {100, true, 350ms, "INFO[0005] [\x1b[38;5;116m100\x1b[0m 350ms] PELIX: m\n"},
        // 300 maps to a dark colour (44), which is mirrored to a light one.
        {300, true, 1050ms, "INFO[0005] [\x1b[38;5;187m300\x1b[0m 1.5s] PELIX: m\n"},
        {300, false, 125s, "INFO[0005] [300 2m5s] PELIX: m\n"},
    };
    for (const auto& c : cases) {
        const Formatter f{.BaseTime = kBase, .DisableColors = !c.colors};
        // The id carries its creation time, not an age; subtracting the wanted age from now makes
        // the printed age exact.
        const Context context{.id = ID{c.id, now - c.age}};
        std::string got = f.Format(context, InfoLevel, "PELIX", "m", now);
        if (c.colors) {
            // The level's own colour is checked once here and then cut down to plain INFO, so the
            // table can use the same prefix for coloured and uncoloured rows.
            ASSERT_TRUE(got.starts_with("\x1b[36mINFO\x1b[0m")) << got;
            got.replace(0, std::string_view("\x1b[36mINFO\x1b[0m").size(), "INFO");
        }
        EXPECT_EQ(got, c.want) << c.id;
    }
}

// One call yields two texts. The line keeps level, colours and time, and ends in a line feed even
// though DisableLineBreak is set. The simple text has none of these and starts at the id, which is
// the form subscribers receive.
TEST(FormatTest, WithSimpleGivesPlainTextAndAlwaysALineFeed) {
    const Formatter f{.BaseTime = kBase, .DisableLineBreak = true};
    const Context context{.id = ID{100, kBase}};
    const auto got = f.FormatWithSimple(context, WarnLevel, "PELIX", "m", kBase + 350ms);
    EXPECT_EQ(got.line, "\x1b[33mWARN\x1b[0m[0000] [\x1b[38;5;116m100\x1b[0m 350ms] PELIX: m\n");
    EXPECT_EQ(got.simple, "[100 350ms] PELIX: m");
}

TEST(FormatTest, Duration) {
    // Three ranges: below a second whole milliseconds, rounded down (999'999us gives 999ms); below
    // a minute seconds, a point and the hundredths as a plain number (1050ms leaves 5, 1500ms
    // leaves 50); from there minutes and seconds, with no hours, so 3725s is 62 * 60 + 5.
    const std::pair<std::chrono::nanoseconds, std::string> cases[] = {
        {0ms, "0ms"},     {350ms, "350ms"},  {999'999us, "999ms"}, {1s, "1.0s"},
        {1050ms, "1.5s"}, {1500ms, "1.50s"}, {59'999ms, "59.99s"}, {60s, "1m0s"},
        {125s, "2m5s"},   {3725s, "62m5s"},
    };
    for (const auto& [span, want] : cases) EXPECT_EQ(FormatDuration(span), want) << want;
}

// Lower numbers are more severe, and "warn" and "warning" are the same level. A failed parse still
// carries a value, TraceLevel, so callers have to look at the error and not at the value.
TEST(LevelTest, ParseLevel) {
    const std::pair<std::string_view, Level> known[] = {
        {"panic", 0},   {"fatal", 1}, {"error", 2}, {"warn", 3},
        {"warning", 3}, {"info", 4},  {"debug", 5}, {"trace", 6},
    };
    for (const auto& [name, want] : known) {
        const auto got = ParseLevel(name);
        EXPECT_TRUE(got.ok()) << name;
        EXPECT_EQ(got.value, want) << name;
    }
    const auto bad = ParseLevel("verbose");
    EXPECT_EQ(bad.error.text(), "unknown log level: verbose");
    EXPECT_EQ(bad.value, TraceLevel);
}

// An override counts only when its number is higher than the call's own level: Info (4) with Trace
// (6) gives 6, but Info with Error (2) stays 4. An empty context changes nothing.
TEST(LevelTest, OverrideOnlyMakesCallsLessSevere) {
    EXPECT_EQ(OverrideLevelFromContext(InfoLevel, {}), InfoLevel);
    EXPECT_EQ(OverrideLevelFromContext(InfoLevel, {.overrideLevel = TraceLevel}), TraceLevel);
    EXPECT_EQ(OverrideLevelFromContext(InfoLevel, {.overrideLevel = InfoLevel}), InfoLevel);
    EXPECT_EQ(OverrideLevelFromContext(InfoLevel, {.overrideLevel = ErrorLevel}), InfoLevel);
}

// Pins how each kind of argument is rendered. A std::uint8_t prints as the number 200 and not as a
// character, while a char prints as itself. A null pointer, a null C string and an empty Error all
// become "nil", so a null text does not crash a log call.
TEST(MessageTest, PartsJoinWithoutSeparator) {
    struct Named {
        std::string toString() const { return "<named>"; }
    };
    const char* nullText = nullptr;
    EXPECT_EQ(
        joinParts("a", std::string("b"), std::string_view("c"), 42, -7, std::uint8_t{200},
                  INT64_MIN, true, false, nullptr, nullText, Error("boom"), Error(), Named{}, '!'),
        "abc42-7200-9223372036854775808truefalsenilnilboomnil<named>!");
    EXPECT_EQ(joinParts(), "");
}

// Disabled logging is a success with a null factory, unlike an unknown level, which is an error.
// Code that only checks ok() would still hold a null pointer.
TEST_F(LogTest, NewRejectsUnknownLevelAndDisabledLogsNothing) {
    EXPECT_EQ(New({.level = "verbose"}).error.text(),
              "parse log level: unknown log level: verbose");

    const auto disabled = New({.disabled = true});
    EXPECT_TRUE(disabled.ok());
    EXPECT_EQ(disabled.value, nullptr);
    Logger().Info("into the void");  // a logger without a factory is harmless
    EXPECT_FALSE(Logger().Subscribe([](const Entry&) {}).ok());
}

// With the threshold at Info, the Info call overridden to Debug is held back, whereas the Error
// call overridden to Panic stays an Error and so is written without throwing. Raising the
// threshold later affects the existing logger at once.
TEST_F(LogTest, ThresholdDecidesWhatIsWritten) {
    int rendered = 0;
    // Counts how often it is turned into text, which shows that the level is checked before the
    // arguments are joined.
    struct Counted {
        int* count;
        std::string toString() const {
            ++*count;
            return "x";
        }
    };
    const Logger logger = make({.level = "info"});
    logger.Debug("hidden ", Counted{&rendered});
    logger.Trace("hidden");
    logger.InfoContext({.overrideLevel = DebugLevel}, "quietened");
    logger.Warn("careful");
    logger.Info("Tunnel disconnected", "reason", Error("data timeout"));
    logger.ErrorContext({.overrideLevel = PanicLevel}, "not promoted");
    EXPECT_EQ(rendered, 0) << "filtered calls must not build their message";
    logger.SetLevel(DebugLevel);
    logger.Debug("now shown");
    EXPECT_EQ(out_->text(),
              "\x1b[33mWARN\x1b[0m[0005] PELIX: careful\n"
              "\x1b[36mINFO\x1b[0m[0005] PELIX: Tunnel disconnectedreasondata timeout\n"
              "\x1b[31mERROR\x1b[0m[0005] PELIX: not promoted\n"
              "\x1b[37mDEBUG\x1b[0m[0005] PELIX: now shown\n");
}

// The level belongs to the factory and not to the logger: setting it through engine lets tunnel's
// Info line through, although both started at warn.
TEST_F(LogTest, SiblingLoggersShareTheFactory) {
    const Logger engine = make({.level = "warn", .disableColor = true});
    const Logger tunnel = engine.NewLogger("Tunnel");
    engine.SetLevel(InfoLevel);
    tunnel.Info("up");
    EXPECT_EQ(tunnel.Level(), InfoLevel);
    EXPECT_EQ(out_->text(), "INFO[0005] Tunnel: up\n");
}

// The exception carries the complete formatted line, line feed included, and the writer gets
// nothing. Whoever catches it has to report it.
TEST_F(LogTest, PanicThrowsTheLineInsteadOfWriting) {
    const Logger logger = make({.level = "info", .disableColor = true});
    try {
        logger.Panic("broken ", 7);
        FAIL() << "no exception";
    } catch (const PanicException& e) {
        EXPECT_STREQ(e.what(), "PANIC[0005] PELIX: broken 7\n");
    }
    EXPECT_EQ(out_->text(), "");
}

// EXPECT_EXIT runs the block in a child process, whose memory the parent cannot see. The line
// therefore goes to stderr, which the macro matches against the pattern along with exit code 1.
TEST_F(LogTest, FatalWritesThenExits) {
    EXPECT_EXIT(
        {
            auto factory =
                New({.output = "stderr", .disableColor = true, .baseTime = kBase, .clock = [] {
                         return kBase + 5s;
                     }});
            factory.value->NewLogger("PELIX").Fatal("gone");
        },
        ::testing::ExitedWithCode(1), "^FATAL\\[0005\\] PELIX: gone\n$");
}

// The level threshold guards only the writer: the Debug call reaches the host although the level
// is info, so a host has to filter for itself.
TEST_F(LogTest, HostCallbackGetsEveryCallWithItsOwnLayout) {
    const auto host = std::make_shared<CapturePlatform>();
    const Logger logger = make({.level = "info", .disableColor = true, .platformWriter = host});
    logger.Debug("heartbeat");
    logger.Info("line\n");
    // Coloured although the writer's lines are not; never a trailing line feed.
    const std::vector<std::pair<Level, std::string>> want = {
        {DebugLevel, "\x1b[37mDEBUG\x1b[0m[0005] PELIX: heartbeat"},
        {InfoLevel, "\x1b[36mINFO\x1b[0m[0005] PELIX: line"},
    };
    EXPECT_EQ(host->messages, want);
    EXPECT_EQ(out_->text(), "INFO[0005] PELIX: line\n");
}

TEST_F(LogTest, SubscribersGetPlainEntries) {
    const Logger logger = make({.level = "info", .observable = true});
    std::vector<Entry> got;  // written by the broadcaster thread, read after Close joins it
    std::vector<Entry> dropped;
    ASSERT_TRUE(logger.Subscribe([&](const Entry& e) { got.push_back(e); }).ok());
    const auto other = logger.Subscribe([&](const Entry& e) { dropped.push_back(e); });
    ASSERT_TRUE(other.ok());
    // Unsubscribed before the first line is logged, so this callback must see nothing at all.
    logger.UnSubscribe(other.value);

    logger.Warn("careful");
    logger.Debug("hidden");
    logger.InfoContext({.id = ID{7, now_ - 350ms}}, "Login Start");
    // Close has to come before any look at the vectors, since they carry no lock and the
    // broadcaster thread may still be appending.
    logger.Close();

    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].Level, WarnLevel);
    EXPECT_EQ(got[0].Message, "PELIX: careful");
    EXPECT_EQ(got[1].Level, InfoLevel);
    EXPECT_EQ(got[1].Message, "[7 350ms] PELIX: Login Start");
    EXPECT_TRUE(dropped.empty());
    EXPECT_EQ(out_->text(),
              "\x1b[33mWARN\x1b[0m[0005] PELIX: careful\n"
              "\x1b[36mINFO\x1b[0m[0005] [\x1b[38;5;224m7\x1b[0m 350ms] PELIX: Login Start\n");

    EXPECT_FALSE(make({}).Subscribe([](const Entry&) {}).ok()) << "made without subscribers";
}

TEST_F(LogTest, FullSubscriberQueueDropsEntriesWithoutBlocking) {
    const Logger logger = make({.observable = true});
    std::promise<void> entered, release;
    auto released = release.get_future().share();
    std::vector<std::string> got;
    ASSERT_TRUE(logger
                    .Subscribe([&, released](const Entry& e) {
                        // Only the first entry blocks; a second set_value on the same promise
                        // would throw.
                        if (got.empty()) {
                            entered.set_value();
                            released.wait();
                        }
                        got.push_back(e.Message);
                    })
                    .ok());

    logger.Info(0);
    entered.get_future().wait();  // the subscriber now holds the broadcaster up
    for (int i = 1; i <= 200; ++i) logger.Info(i);
    release.set_value();
    logger.Close();  // delivers what was queued

    ASSERT_EQ(got.size(), 1 + Broadcaster::kQueueSize);
    EXPECT_EQ(got[1], "PELIX: 1");
    EXPECT_EQ(got.back(), "PELIX: 128");
    const std::string written = out_->text();
    EXPECT_EQ(std::count(written.begin(), written.end(), '\n'), 201)
        << "every line is still written";
}

TEST_F(LogTest, FileOutputAppendsAfterStart) {
    const auto path = dir_ / "engine.log";
    // The umask is fixed so that the 0644 check below does not depend on the environment the tests
    // run in.
    const mode_t oldMask = umask(022);
    const Logger first = make({.output = path.string()});
    first.Info("before start");
    // Neither making the logger nor logging through it creates the file; only Start opens it, and
    // lines logged before that are lost, as are those after Close.
    EXPECT_FALSE(std::filesystem::exists(path));
    ASSERT_FALSE(first.Start());
    first.Info("first");
    first.Close();
    first.Info("after close");
    umask(oldMask);

    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644);

    const Logger second = make({.output = path.string()});
    ASSERT_FALSE(second.Start());
    second.Warn("second");
    second.Close();
    // Files get neither colours nor timestamps.
    EXPECT_EQ(readFile(path), "INFO PELIX: first\nWARN PELIX: second\n");
    EXPECT_EQ(out_->text(), "");

    const auto missing = (dir_ / "none" / "x.log").string();
    // A path that cannot be opened is reported by Start, not when the factory is made.
    EXPECT_EQ(make({.output = missing}).Start().text(),
              "open " + missing + ": No such file or directory");
}

// Each thread writes long lines of a single letter of its own, so two lines mixed together show up
// as a wrong length or a foreign letter.
TEST_F(LogTest, LinesFromManyThreadsStayWhole) {
    const auto path = dir_ / "threads.log";
    const Logger logger = make({.output = path.string()});
    ASSERT_FALSE(logger.Start());
    constexpr int kThreads = 4, kLines = 300;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            const std::string body(5000, static_cast<char>('a' + t));
            for (int i = 0; i < kLines; ++i) logger.Info(body);
        });
    }
    for (auto& t : threads) t.join();
    logger.Close();

    std::istringstream lines(readFile(path));
    int count = 0;
    for (std::string line; std::getline(lines, line); ++count) {
        ASSERT_EQ(line.size(), 5000 + std::string("INFO PELIX: ").size()) << count;
        // The prefix "INFO PELIX: " is 12 characters long; from there on every character must
        // equal the last one.
        ASSERT_EQ(line.find_first_not_of(line.back(), 12), std::string::npos) << count;
    }
    EXPECT_EQ(count, kThreads * kLines);
}

// The base time is read from the clock when the factory is created, so moving the clock 7s
// afterwards gives [0007]. The default threshold drops the Debug line.
TEST(LibraryFactoryTest, WritesInfoInColourToStdoutCountingFromCreation) {
    TimePoint now = kBase;
    const auto factory = NewLibraryFactory([&] { return now; });
    now += 7s;
    const Logger logger = factory->NewLogger("PELIX");

    char path[] = "/tmp/log_test_stdout.XXXXXX";
    const int file = mkstemp(path);
    ASSERT_GE(file, 0);
    // Text still buffered in stdout would otherwise end up in the scratch file once the descriptor
    // is swapped.
    std::fflush(stdout);
    const int saved = dup(STDOUT_FILENO);
    dup2(file, STDOUT_FILENO);
    logger.Debug("heartbeat");
    logger.Info("Login Start");
    // Nothing is flushed between logging and this swap, so the line must already have reached the
    // descriptor when Info returns.
    dup2(saved, STDOUT_FILENO);
    close(saved);
    close(file);

    EXPECT_EQ(readFile(path), "\x1b[36mINFO\x1b[0m[0007] PELIX: Login Start\n");
    std::filesystem::remove(path);
}

TEST(LineThrottle, FirstLineThenOnePerIntervalCarryingTheCount) {
    int64_t nowMs = 0;
    // One throttle serves all steps, so each expectation depends on those before it. The interval
    // runs from the last admitted line: 60'000 is admitted, 60'001 is held back, and 70'001 goes
    // out with a count of 1.
    LineThrottle throttle(10s, [&] { return nowMs; });
    struct Step {
        int64_t atMs;
        // Zero and empty differ: zero means admitted with nothing held back before it, empty means
        // not admitted.
        std::optional<uint64_t> admitted;  // held back before it, or nothing when held back
    };
    const Step steps[] = {
        {0, 0},              // the first goes out
        {1, std::nullopt},   // a burst right after is held back
        {2, std::nullopt},
        {9'999, std::nullopt},
        {10'000, 3},         // an interval later one goes out with the count
        {10'001, std::nullopt},
        {60'000, 1},         // after a quiet spell too
        {60'001, std::nullopt},
        {70'001, 1},
        {200'000, 0},        // nothing held since: no count
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.atMs);
        nowMs = step.atMs;
        EXPECT_EQ(throttle.Admit(), step.admitted);
    }
}

}  // namespace
}  // namespace pelix::log
