// The library never prints: what it has to tell goes to the caller's sink,
// whether the survey's lines are visited or run.
#include "run/Diagnostics.h"
#include "core/Errors.h"
#include "core/LineInput.h"
#include "core/LowPass.h"
#include "run/SurveyStream.h"
#include "core/TransformSettings.h"
#include "cli/Options.h"
#include "io/Numbers.h"

#include "ScratchFolder.h"
#include "StreamedSurvey.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <optional>

namespace brisandel {
namespace {

// 120 stations 10 m apart with 30 values missing in the middle.
std::string lineWithLongGap()
{
    std::string text = "x,y,g\n";
    for (int j = 0; j < 120; ++j) {
        text += "0,";
        appendNumber(text, 10.0 * j);
        text += ',';
        if (j < 45 || j >= 75) appendNumber(text, std::sin(0.1 * j));
        text += '\n';
    }
    return text;
}

InputOptions splitting(DiagnosticSink* sink)
{
    InputOptions options;
    options.maxGap = 10;
    options.onLongGap = LongGapPolicy::Split;
    options.diagnostics = sink;
    return options;
}

TEST(Diagnostics, ALineSplitAtALongGapIsToldToTheSinkNotPrinted)
{
    testing_support::ScratchFolder dir;
    std::ofstream(dir / "line.csv", std::ios::binary) << lineWithLongGap();
    // Visited (as spectrum and poisson read lines) and run.
    for (const bool streamed : {false, true}) {
        DiagnosticList sink;
        testing::internal::CaptureStderr();
        if (streamed) {
            InputOptions options = splitting(&sink);
            options.path = dir / "line.csv";
            SurveyStream survey(options);
            PipelineOptions pipeline;
            const KernelSettings step = butterworthLowPass(100.0, 4.0);
            const LineOperation operation =
                transformOperation(std::span(&step, 1), std::nullopt, pipeline,
                                   [&survey](std::size_t i) -> const SurveyLine& { return survey.line(i); });
            survey.run(operation, pipeline, {"f", "", std::nullopt}, dir / "out.csv");
        } else {
            EXPECT_EQ(testing_support::streamSurvey(dir / "line.csv", splitting(&sink)).lines.size(), 2u);
        }
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << streamed;
        ASSERT_EQ(sink.items.size(), 1u) << streamed;
        EXPECT_EQ(sink.items[0].severity, Severity::Warning);
        EXPECT_NE(sink.items[0].text.find("a gap of 30 samples"), std::string::npos) << sink.items[0].text;
        EXPECT_NE(sink.items[0].text.find("its 2 parts are transformed separately"), std::string::npos);
        EXPECT_EQ(sink.items[0].kind, DiagnosticKind::LineSplitAtGaps) << streamed;
    }
}

// Results that overflowed are a warning with their count; nothing without a
// sink, and never on standard error.
TEST(Diagnostics, OverflowedResultsAreAWarningWithTheirCount)
{
    DiagnosticList sink;
    testing::internal::CaptureStderr();
    warnNonFinite(3, "line 'A'", &sink);
    warnNonFinite(0, "line 'B'", &sink);
    warnNonFinite(1, "line 'C'", nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    ASSERT_EQ(sink.items.size(), 1u);
    EXPECT_EQ(sink.items[0].text, "3 results are infinite or NaN, written as empty cells (first in line 'A')");
    EXPECT_EQ(sink.items[0].kind, DiagnosticKind::NonFiniteResults);
}

// The notes of how the input's format was read reach the sink, not standard
// error, for the commands that run a survey line by line; the CLI's sink
// says them as notes even when quiet and files them with the report's
// warnings.
TEST(Diagnostics, TheInputFormatsNotesGoToTheSinkAndTheCliSaysThem)
{
    testing_support::ScratchFolder dir;
    {
        std::ofstream dat(dir / "a.dat", std::ios::binary);
        char record[64];
        for (int j = 0; j < 30; ++j) {
            std::snprintf(record, sizeof record, "%10.1f%10.1f%12.6f\n", 20.0 * j, 0.0, std::sin(0.2 * j));
            dat << record;
        }
    }
    std::ofstream(dir / "a.dfn", std::ios::binary)
        << "DEFN 1 ST=RECD,RT=;X:F10.1\nDEFN 2 ST=RECD,RT=;Y:F10.1\n"
           "DEFN 3 ST=RECD,RT=;G:F12.6:UNIT=mGal,SCALE=2\nDEFN 4 ST=RECD,RT=;END DEFN\n";
    InputOptions options;
    options.path = dir / "a.dat";
    SurveyStream survey(options);
    DiagnosticList sink;
    GlobalOptions global;
    global.diagnostics = &sink;
    RunReport report;
    testing::internal::CaptureStderr();
    reportLinesOf(survey, report, global);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    ASSERT_EQ(sink.items.size(), 1u);
    const Diagnostic& said = sink.items[0];
    EXPECT_EQ(said.severity, Severity::Note);
    EXPECT_TRUE(said.aboutInput);
    EXPECT_EQ(said.kind, DiagnosticKind::FormatNote);
    EXPECT_NE(said.text.find("'SCALE=2': an attribute this program does not read"), std::string::npos) << said.text;

    RunReport kept;
    CliDiagnostics cli(true, &kept);
    testing::internal::CaptureStderr();
    cli.take(said);
    cli.take({Severity::Note, "a note of the run"});
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "brisandel: note: " + said.text + "\n");
    EXPECT_EQ(kept.warnings, std::vector<std::string>{said.text});
    EXPECT_EQ(kept.notes, std::vector<std::string>{"a note of the run"});
}

// An input error one setting mends carries that remedy, for a face that
// offers it; any other carries none.
TEST(Diagnostics, InputErrorsCarryTheRemedyThatMendsThem)
{
    testing_support::ScratchFolder dir;
    std::string uneven = "x,y,g\n";
    for (int j = 0; j < 64; ++j) {
        appendNumber(uneven, 25.0 * j + (j % 2 ? 6.0 : 0.0));
        uneven += ",0,";
        appendNumber(uneven, std::sin(0.1 * j));
        uneven += '\n';
    }
    std::ofstream(dir / "gap.csv", std::ios::binary) << lineWithLongGap();
    std::ofstream(dir / "uneven.csv", std::ios::binary) << uneven;
    struct Case {
        const char* file;
        std::optional<std::size_t> maxGap;
        std::optional<double> interval;
        InputRemedy remedy;
    } cases[] = {
        {"gap.csv", 10, std::nullopt, InputRemedy::SplitAtLongGaps},
        {"uneven.csv", std::nullopt, std::nullopt, InputRemedy::Resample},
        // An interval that contradicts the coordinates' spacing.
        {"gap.csv", std::nullopt, 12.0, InputRemedy::Resample},
        // No column of that name: nothing to offer.
        {"gap.csv", std::nullopt, std::nullopt, InputRemedy::None},
    };
    for (const Case& c : cases) {
        InputOptions options;
        options.path = dir / c.file;
        options.maxGap = c.maxGap;
        if (c.interval) options.geometry.interval = *c.interval;
        if (c.remedy == InputRemedy::None) options.column = "nothing";
        try {
            testing_support::streamSurvey(options.path, options);
            ADD_FAILURE() << c.file << ": no error";
        } catch (const InputError& e) {
            EXPECT_EQ(e.remedy(), c.remedy) << c.file << ": " << e.what();
        }
    }
}

}  // namespace
}  // namespace brisandel
