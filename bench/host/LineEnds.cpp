// Prints the line-end error table for every extension and a few taper
// lengths: error over the middle half of a 2,048-sample line at 20 m over
// two buried cylinders, in per cent of the exact field's peak.
#include "LineEnds.h"

#include <cstdio>
#include <string>

int main(int argc, char** argv)
{
    using brisandel::PadMode;
    const std::vector<lineends::Case> cases = lineends::cases();
    // --write DIR: the fixture as text for running a peer program on it
    // (bench/host/gmt_line_ends.sh): the profile as x y value rows repeated
    // over 16 rows across the line (a 2D body's field does not vary across
    // it), the same over a line 64 times as long, and the exact fields.
    if (argc == 3 && std::string(argv[1]) == "--write") {
        const std::string dir = argv[2];
        auto grid = [&](const std::string& name, const std::vector<double>& v) {
            std::FILE* f = std::fopen((dir + "/" + name).c_str(), "w");
            if (!f) return false;
            for (int row = 0; row < 16; ++row)
                for (std::size_t j = 0; j < v.size(); ++j)
                    std::fprintf(f, "%.17g %.17g %.17g\n", j * lineends::kInterval, row * lineends::kInterval, v[j]);
            return std::fclose(f) == 0;
        };
        auto column = [&](const std::string& name, const std::vector<double>& v) {
            std::FILE* f = std::fopen((dir + "/" + name).c_str(), "w");
            if (!f) return false;
            for (double x : v) std::fprintf(f, "%.17g\n", x);
            return std::fclose(f) == 0;
        };
        const int wide = 64 * lineends::kCount;
        bool ok = grid("profile.xyz", lineends::sample(lineends::gravity)) &&
                  grid("wide.xyz",
                       lineends::sample(lineends::gravity, wide,
                                        lineends::kFirst - 0.5 * (wide - lineends::kCount) * lineends::kInterval));
        const char* names[] = {"exact_up.txt", "exact_dz.txt", "exact_down.txt"};
        for (int i = 0; i < 3; ++i) ok = ok && column(names[i], cases[static_cast<std::size_t>(i)].exact);
        if (!ok) std::fprintf(stderr, "line_ends: cannot write into %s\n", dir.c_str());
        return ok ? 0 : 1;
    }
    const struct {
        const char* name;
        PadMode mode;
    } modes[] = {{"odd", PadMode::Odd}, {"mirror", PadMode::Mirror}, {"zero", PadMode::Zero}, {"none", PadMode::None}};
    std::printf("%-34s", "transform (% of peak)");
    for (const auto& m : modes)
        for (double taper : {0.25, 0.5, 1.0}) std::printf(" %8s/%-4g", m.name, taper);
    std::printf("\n");
    for (const auto& c : cases) {
        std::printf("%-34s", c.name);
        for (const auto& m : modes)
            for (double taper : {0.25, 0.5, 1.0})
                std::printf(" %13.3g", 100.0 * lineends::caseError(c, {m.mode, taper}));
        std::printf("\n");
    }
}
