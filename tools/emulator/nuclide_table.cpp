/*
 * Holds the gamma lines as one table, built on first use, and finds entries by a forgiving
 * spelling. FindNuclide reduces the request and the table's names to lower-case letters and digits
 * and compares them in two orders, so case, punctuation and the place of the mass number do not
 * matter. NuclideNames joins the names of the same table, so a nuclide added to BuildTable is both
 * accepted and listed. Lookups hand out raw pointers into the table, which therefore must not
 * change once built.
 */
#include "tools/emulator/nuclide_table.h"

#include <algorithm>
#include <cctype>

namespace qarn::emulator {

namespace {

// Lines below 20 keV never pass the detector window and are left out.
std::vector<Nuclide> BuildTable() {
    // Entries stand in alphabetical order, which the header promises and NuclideNames passes on,
    // and the lines of an entry rise in energy. Names must stay distinct once squeezed, because
    // FindNuclide stops at the first match, and must put the letters before the mass number for
    // the reversed spelling to work.
    std::vector<Nuclide> table;
    table.push_back({"Am-241", {{26.3446, 0.0240}, {33.196, 0.00126}, {59.5409, 0.3590}}});
    table.push_back({"Ba-133",
                     {{30.85, 0.958},
                      {35.0, 0.227},
                      {53.1622, 0.0214},
                      {79.6142, 0.0265},
                      {80.9979, 0.329},
                      {160.612, 0.00638},
                      {223.237, 0.00453},
                      {276.3989, 0.0716},
                      {302.8508, 0.1834},
                      {356.0129, 0.6205},
                      {383.8485, 0.0894}}});
    // With no gamma lines and a neutron share of 1, the whole nominal dose rate is neutron dose.
    // Code that walks the lines has to cope with this empty list. The other entries leave the
    // share out and get 0, all gamma.
    table.push_back({"Cf-252", {}, 1.0});
    table.push_back({"Co-57", {{122.0607, 0.856}, {136.4736, 0.1068}, {692.41, 0.00149}}});
    // Intensities are photons per decay, not shares of a whole, so they need not add up to 1:
    // these two give 1.998326 photons for each decay.
    table.push_back({"Co-60", {{1173.228, 0.9985}, {1332.492, 0.999826}}});
    table.push_back({"Cs-137", {{32.06, 0.0563}, {36.4, 0.0135}, {661.657, 0.851}}});
    table.push_back({"Eu-152",
                     {{39.9, 0.590},
                      {45.4, 0.150},
                      {121.7817, 0.2853},
                      {244.6974, 0.0755},
                      {344.2785, 0.2659},
                      {411.1165, 0.02237},
                      {443.9606, 0.02827},
                      {778.9045, 0.1293},
                      {867.380, 0.0423},
                      {964.057, 0.1451},
                      {1085.837, 0.1011},
                      {1112.076, 0.1367},
                      {1408.013, 0.2087}}});
    table.push_back({"I-131",
                     {{29.7, 0.039},
                      {80.185, 0.0262},
                      {284.305, 0.0612},
                      {364.490, 0.815},
                      {636.989, 0.0716},
                      {722.911, 0.0177}}});
    table.push_back({"Ir-192",
                     {{65.12, 0.0262},
                      {66.83, 0.0446},
                      {75.7, 0.0200},
                      {205.7943, 0.0334},
                      {295.9565, 0.2867},
                      {308.4551, 0.2970},
                      {316.5061, 0.8286},
                      {468.0715, 0.4784},
                      {484.5751, 0.0318},
                      {588.581, 0.0452},
                      {604.411, 0.0820},
                      {612.4621, 0.0534}}});
    table.push_back({"K-40", {{1460.822, 0.1066}}});
    table.push_back({"Ra-226", {{53.2275, 0.0107},   {75.0, 0.100},       {186.211, 0.0364},
                                {241.997, 0.0727},   {295.224, 0.1842},   {351.932, 0.3560},
                                {609.312, 0.4549},   {665.453, 0.01531},  {768.356, 0.04892},
                                {934.061, 0.0310},   {1120.287, 0.1491},  {1155.19, 0.01635},
                                {1238.111, 0.0583},  {1377.669, 0.03992}, {1407.98, 0.0239},
                                {1509.228, 0.02129}, {1729.595, 0.02878}, {1764.494, 0.1531},
                                {1847.42, 0.02025},  {2204.21, 0.04913},  {2447.86, 0.01548}}});
    table.push_back({"Tc-99m", {{140.511, 0.8906}, {142.63, 0.00023}}});
    // These lines belong to the whole decay chain: the one at 2614.511 keV, for instance, comes
    // from the daughter Tl-208. The intensities hold per decay of the parent with its daughters in
    // equilibrium.
    table.push_back(
        {"Th-232", {{63.81, 0.00263},  {84.373, 0.0119},  {129.065, 0.0242}, {209.253, 0.0389},
                    {238.632, 0.436},  {240.986, 0.0410}, {270.245, 0.0346}, {277.371, 0.0237},
                    {300.087, 0.0318}, {328.000, 0.0295}, {338.320, 0.1127}, {463.004, 0.0440},
                    {510.77, 0.0812},  {583.187, 0.3055}, {727.330, 0.0667}, {785.37, 0.01102},
                    {794.947, 0.0425}, {860.557, 0.0449}, {911.204, 0.258},  {964.766, 0.0499},
                    {968.971, 0.158},  {1588.19, 0.0322}, {1620.50, 0.0147}, {1630.627, 0.0151},
                    {2614.511, 0.3585}}});
    table.push_back({"U-235",
                     {{89.95, 0.035},
                      {93.35, 0.056},
                      {105.0, 0.026},
                      {109.19, 0.0166},
                      {143.767, 0.1096},
                      {163.356, 0.0508},
                      {185.720, 0.572},
                      {202.11, 0.0108},
                      {205.316, 0.0501}}});
    // Uranium as separated metal: U-238 with its short-lived daughters
    // Th-234 and Pa-234m, the rest of the chain not yet grown in.
    table.push_back({"U-238",
                     {{63.29, 0.0375},
                      {92.38, 0.0218},
                      {92.80, 0.0215},
                      {258.26, 0.000728},
                      {766.36, 0.00294},
                      {1001.03, 0.00837}}});
    return table;
}

// Lower-cased letters and digits only, so that "Cs-137" reads "cs137".
std::string Squeeze(std::string_view text) {
    std::string out;
    for (char c : text) {
        // The cast matters because isalnum and tolower are undefined for negative values, which a
        // plain char can hold for bytes outside ASCII.
        if (std::isalnum(static_cast<unsigned char>(c))) {
            out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
    }
    return out;
}

}  // namespace

const std::vector<Nuclide>& NuclideTable() {
    // A function-local static is built once, on the first call, and lives until the program ends,
    // so pointers from FindNuclide stay valid throughout the run.
    static const std::vector<Nuclide> table = BuildTable();
    return table;
}

// Scans the table in order and returns a pointer the caller must not free. A spelling with no
// letters or digits squeezes to an empty string, matches no name and gives null.
const Nuclide* FindNuclide(std::string_view spelling) {
    std::string wanted = Squeeze(spelling);
    for (const Nuclide& nuclide : NuclideTable()) {
        std::string name = Squeeze(nuclide.name);  // "cs137", "tc99m"
        if (wanted == name) {
            return &nuclide;
        }
        // Mass number first: "137cs", "99mtc".
        size_t digits = name.find_first_of("0123456789");
        // Moves the part from the first digit on to the front: "tc99m" splits at 2 into "tc" and
        // "99m" and is compared as "99mtc". The npos test has to come first, since substr throws
        // on a start beyond the end.
        if (digits != std::string::npos && wanted == name.substr(digits) + name.substr(0, digits)) {
            return &nuclide;
        }
    }
    return nullptr;
}

std::string NuclideNames() {
    std::string names;
    for (const Nuclide& nuclide : NuclideTable()) {
        names += (names.empty() ? "" : ", ") + nuclide.name;
    }
    return names;
}

}  // namespace qarn::emulator
