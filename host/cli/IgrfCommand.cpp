// `brisandel igrf`: the reference field at a location.
#include "Command.h"

#include "plugin_host/ReferenceField.h"
#include "io/OutputFile.h"
#include "io/Numbers.h"

#include <CLI/CLI.hpp>

#include <cmath>
#include <cstdio>

namespace brisandel {

namespace {

// Keeps the typed words as strings until validate has turned them into location_ and date_. run
// reads the converted values unchecked, so it must follow a validate that added no problems: a
// refused coordinate leaves its slot of location_ as it was, 0 at the start, which run would
// compute as a real place.
class IgrfCommand : public Command {
public:
    void addOptions(CLI::App* cmd) override
    {
        cmd->add_option("LON", lonText_, "longitude (degrees, east positive)")->required();
        cmd->add_option("LAT", latText_, "latitude (degrees, north positive)")->required();
        cmd->add_option("ALT", altText_, "altitude above the WGS-84 ellipsoid (m)")->required();
        addSettingOption(cmd, "date", dateText_);
        addSettingFlag(cmd, "json", json_);
    }

    void validate(Problems& problems) override
    {
        // The order here is the order of location_: 0 longitude, 1 latitude, 2 altitude, as run
        // passes them on.
        const std::pair<const char*, const std::string*> positionals[] = {
            {"LON", &lonText_}, {"LAT", &latText_}, {"ALT", &altText_}};
        for (std::size_t k = 0; k < 3; ++k) {
            const auto& [name, text] = positionals[k];
            auto v = parseNumber(*text);
            // Text that parses to an infinity or a NaN is refused too. A bad word adds its own
            // problem and the loop goes on, so one run can report all three.
            if (!v || !std::isfinite(*v))
                problems.add(std::string(name) + ": '" + *text + "' is not a finite number");
            else
                location_[k] = *v;
        }
        // An empty date_ means that no date was given; clearing it first leaves no earlier date
        // behind when the parse fails.
        date_.reset();
        if (!dateText_.empty()) {
            try {
                date_ = parseDate(dateText_, "--date");
            } catch (const std::exception& e) {
                problems.add(e.what());
            }
        }
    }

    int run(const GlobalOptions& global) override
    {
        checkDistinctFiles("", {{"report", global.report}});
        // The date is set before the field is asked for, since referenceField is given only the
        // position.
        fixModelDate(date_);
        const FieldValue f = referenceField(location_[0], location_[1], location_[2]);
        report_.showSummary = false;  // the field is the output
        ReportReferenceField r;
        r.model = referenceModelName();
        r.date = modelDateText(date_);
        r.longitude = location_[0], r.latitude = location_[1], r.altitude = location_[2];
        r.declination = f.declination, r.inclination = f.inclination, r.intensity = f.intensity;
        report_.referenceField = r;
        std::string text;
        // Joined by hand without escaping: the keys are fixed text and the values are numbers.
        if (json_) {
            text = "{\"declination_deg\":" + formatNumber(f.declination) +
                   ",\"inclination_deg\":" + formatNumber(f.inclination) +
                   ",\"intensity_nt\":" + formatNumber(f.intensity) + "}\n";
        } else {
            text = "declination " + formatNumber(f.declination) + " deg\ninclination " + formatNumber(f.inclination) +
                   " deg\nintensity " + formatNumber(f.intensity) + " nT\n";
        }
        std::fputs(text.c_str(), stdout);
        return 0;
    }
    RunReport* report() override { return &report_; }

private:
    std::string lonText_, latText_, altText_, dateText_;
    bool json_ = false;
    double location_[3] = {0, 0, 0};
    std::optional<ModelDate> date_;
    RunReport report_;
};

const CommandRegistration kIgrf{20, "igrf", "the IGRF field at a location",
                                [] { return std::make_unique<IgrfCommand>(); }};

}  // namespace

}  // namespace brisandel
