/*
 * Declares the --overlay option and, for a plot, prepares the same input again with another column
 * as its values, then picks out the rows of the one line being drawn.
 */
#include "cli/PlotOverlay.h"

#include <CLI/CLI.hpp>

namespace brisandel {

void addOverlayOption(CLI::App* cmd, std::string& column)
{
    cmd->add_option("--overlay", column,
                    "with --plot: draw this column (the measured magnetic, say) over the result; the file is read "
                    "once more for it")
        ->type_name("COLUMN");
}

std::vector<double> overlayValues(const InputOptions& input, const std::string& column, const ProfileLine& line)
{
    InputOptions options = input;
    options.column = column;
    options.columnOption = "--overlay";
    // The copied options still carry the first read's progress callback; clearing it keeps the
    // second read from driving it.
    options.readProgress = {};
    // Only the one line is wanted: what the transform would refuse elsewhere
    // in the column does not matter here.
    options.keepUnusableLines = true;
    options.onBadLine = BadLinePolicy::Skip;
    options.onLongGap = LongGapPolicy::Split;
    const PreparedInput other = prepareInput(options);
    // Equal row counts let a caller pair these values with the line's own by index.
    for (const ProfileLine& l : other.lines)
        if (l.name == line.name && l.part == line.part && l.rows.size() == line.rows.size()) {
            std::vector<double> v;
            for (std::uint32_t r : l.rows) v.push_back(other.values[r]);
            return v;
        }
    return {};
}

}  // namespace brisandel
