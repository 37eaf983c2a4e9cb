// The library never prints: what it has to tell goes to the caller's sink,
// whether the survey is held whole or streamed line by line.
#include "Diagnostics.h"
#include "LineInput.h"
#include "LowPass.h"
#include "SurveyStream.h"
#include "TransformSettings.h"
#include "io/Csv.h"
#include "io/Numbers.h"

#include "ScratchFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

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
                                   [&survey](std::size_t i) -> const ProfileLine& { return survey.line(i); });
            survey.run(operation, pipeline, {"f", "", std::nullopt}, dir / "out.csv");
        } else {
            EXPECT_EQ(prepareInput(parseCsv("line.csv", lineWithLongGap()), splitting(&sink)).lines.size(), 2u);
        }
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << streamed;
        ASSERT_EQ(sink.items.size(), 1u) << streamed;
        EXPECT_EQ(sink.items[0].severity, Severity::Warning);
        EXPECT_NE(sink.items[0].text.find("a gap of 30 samples"), std::string::npos) << sink.items[0].text;
        EXPECT_NE(sink.items[0].text.find("its 2 parts are transformed separately"), std::string::npos);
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
}

}  // namespace
}  // namespace brisandel
