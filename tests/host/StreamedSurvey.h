// A survey read as the commands read it, line by line through the format's
// reader (SurveyStream, LineSource): for tests of geometry, gaps and
// parsing, and for reading back the columns a run wrote.
#pragma once

#include "core/Errors.h"
#include "core/LineInput.h"
#include "run/SurveyStream.h"
#include "core/TransformSettings.h"
#include "io/LineFormat.h"
#include "io/LineSource.h"

#include <cmath>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace brisandel::testing_support {

struct StreamedSurvey {
    bool geographic = false;
    std::string valueName;
    // Every part of every line that a run would transform, in order; rows
    // index the rows of its whole line.
    std::vector<SurveyLine> lines;
    // Per entry of lines: the value column at its line's rows (NaN gaps).
    std::vector<std::vector<double>> values;
};

// Throws InputError as a run would, before any line or at the failing one.
inline StreamedSurvey streamSurvey(const std::string& path, InputOptions options)
{
    options.path = path;
    SurveyStream survey(options);
    StreamedSurvey out;
    out.geographic = survey.geographic();
    out.valueName = survey.valueName();
    LineVisit visit;
    visit.deliver = [&out](VisitedLine& line) {
        for (const VisitedPart& part : line.parts[0])
            if (part.usable()) {
                out.lines.push_back(part.line);
                out.values.push_back(line.values[0]);
            }
    };
    survey.visitLines(visit);
    return out;
}

// A channel of a file as numbers (NaN for gaps), or its cells as text, in
// the file's row order.
inline std::vector<double> channelOf(const std::string& path, const std::string& name, char decimal = '.')
{
    std::unique_ptr<FormatReader> reader = formatReaderFor(path);
    reader->decimal = decimal;
    LineSource source(path, std::move(reader));
    source.groupBy(-1);
    const long c = source.format().find(name);
    if (c < 0) throw InputError("'" + path + "' has no column '" + name + "'");
    std::vector<double> out, v;
    LineRows rows;
    while (source.next(rows)) {
        source.format().values(rows, static_cast<std::size_t>(c), v);
        out.insert(out.end(), v.begin(), v.end());
    }
    return out;
}

inline std::vector<std::string> textsOf(const std::string& path, const std::string& name)
{
    LineSource source(path);
    source.groupBy(-1);
    const long c = source.format().find(name);
    if (c < 0) throw InputError("'" + path + "' has no column '" + name + "'");
    std::vector<std::string> out;
    std::vector<std::string_view> cells;
    std::string scratch;
    LineRows rows;
    while (source.next(rows))
        for (std::size_t k = 0; k < rows.size(); ++k) {
            source.format().cells(rows.row(k), cells, scratch);
            out.emplace_back(static_cast<std::size_t>(c) < cells.size() ? cells[static_cast<std::size_t>(c)]
                                                                        : std::string_view());
        }
    return out;
}

// A file transformed by one kernel step as transform runs it, every digit
// written to path + ".out.csv", read back: one value per row in file order
// (NaN for gaps). report: given every line run, when set.
inline std::vector<double> streamTransform(const std::string& path, const KernelSettings& step, InputOptions options,
                                           unsigned threads = 1, const std::function<void(ReportLine&&)>& report = {})
{
    options.path = path;
    SurveyStream survey(options);
    survey.numberFormat.digits = 0;
    PipelineOptions pipeline;
    pipeline.threads = threads;
    const LineOperation operation =
        transformOperation(std::span(&step, 1), std::nullopt, pipeline,
                           [&survey](std::size_t i) -> const SurveyLine& { return survey.line(i); });
    survey.onLineReport = report;
    survey.run(operation, pipeline, {"pm", "nT", std::nullopt}, path + ".out.csv");
    return channelOf(path + ".out.csv", "pm", options.decimal);
}

}  // namespace brisandel::testing_support
