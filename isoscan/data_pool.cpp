/*
 * Fills the module's shared data pool with the tables of two materials, the absorber and the
 * source, picked by their position in "r5.dat". LoadDataPool first compares the material numbers
 * of the pool in memory with the settings and reads the file only when they differ. The counts in
 * the first line size both tables and tell how many lines to pass over for a material that is not
 * wanted. ReleaseDataPool puts the pool back to its empty state, so the next load reads the file
 * again.
 */
#include "isoscan/data_pool.h"

#include <new>
#include <optional>
#include <string>

#include "isoscan/report.h"
#include "isoscan/state.h"
#include "isoscan/text.h"

namespace isoscan {
namespace {

// More values per material than any real table holds: the first line is damaged.
constexpr int32_t kMostValuesPerMaterial = 100000;

struct PoolHeader {
    int32_t materials = 0;
    int32_t values = 0;
};

// "%i,%i"
std::optional<PoolHeader> ParseHeader(const std::string& line) {
    std::size_t comma = line.find(',');
    if (comma == std::string::npos) {
        return std::nullopt;
    }
    PoolHeader header{LeadingInteger(line),
                      LeadingInteger(std::string_view(line).substr(comma + 1))};
    // Interpolation needs an interval, hence at least two values. The material count is not
    // checked, since the reading loop also ends with the file.
    if (header.values < 2 || header.values > kMostValuesPerMaterial) {
        return std::nullopt;
    }
    return header;
}

// The density stands between the first and the second comma of a material's header line.
float ParseDensity(const std::string& line) {
    std::size_t comma = line.find(',');
    return comma == std::string::npos
               ? 0.0f
               : static_cast<float>(LeadingDecimal(std::string_view(line).substr(comma + 1)));
}

// The tables must already hold `count` entries. When the file ends early or a line has no comma,
// the entries not reached keep the zeros they were allocated with, which AttenuationLookup treats
// as unusable.
void ReadPairs(TextFile& file, MaterialTable& table, int32_t count) {
    std::string line;
    for (int32_t k = 0; k < count && file.ReadLine(line); ++k) {
        table.energy[k] = static_cast<float>(LeadingDecimal(line));
        if (std::size_t comma = line.find(','); comma != std::string::npos) {
            table.attenuation[k] =
                static_cast<float>(LeadingDecimal(std::string_view(line).substr(comma + 1)));
        }
    }
}

void SkipLines(TextFile& file, int32_t count) {
    std::string line;
    for (int32_t k = 0; k < count && file.ReadLine(line); ++k) {
    }
}

}  // namespace

void ReleaseDataPool() {
    Module().dataPool = DataPool{};
}

bool LoadDataPool() {
    ModuleState& module = Module();
    DataPool& pool = module.dataPool;
    const Settings& settings = module.settings;
    if (pool.present && pool.absorberMaterial == settings.absorberMaterial &&
        pool.sourceMaterial == settings.sourceMaterial) {
        return true;
    }
    std::optional<TextFile> file = TextFile::Open(FindLibraryFile(u"r5.dat"));
    if (!file) {
        AppendNumbered(1007);
        return false;
    }
    std::string line;
    std::optional<PoolHeader> header;
    if (file->ReadLine(line)) {
        header = ParseHeader(line);
    }
    // `pool` stays valid here, because the release assigns to the same object. A file that cannot
    // be opened returns earlier and leaves the old tables in place.
    ReleaseDataPool();
    if (!header) {
        AppendNumbered(1008);
        return false;
    }
    try {
        for (MaterialTable* table : {&pool.absorber, &pool.source}) {
            table->energy.assign(static_cast<std::size_t>(header->values), 0.0f);
            table->attenuation.assign(static_cast<std::size_t>(header->values), 0.0f);
        }
    } catch (const std::bad_alloc&) {
        ReleaseDataPool();
        AppendNumbered(1006);
        return false;
    }
    pool.valuesPerMaterial = header->values;
    // Materials are counted from 0 by position; the number written in their header line is not
    // looked at. With "3,3" and material 1 wanted, three lines are skipped after the first header,
    // so the next line read is the header of material 1.
    for (int32_t material = 0; material < header->materials && file->ReadLine(line); ++material) {
        bool absorber = material == settings.absorberMaterial;
        bool source = material == settings.sourceMaterial;
        if (!absorber && !source) {
            SkipLines(*file, header->values);
            continue;
        }
        if (absorber) {
            pool.absorber.density = ParseDensity(line);
            ReadPairs(*file, pool.absorber, header->values);
        }
        if (source) {
            // One material in both roles is copied, as its lines have already been consumed from
            // the file.
            if (absorber) {
                pool.source = pool.absorber;
            } else {
                pool.source.density = ParseDensity(line);
                ReadPairs(*file, pool.source, header->values);
            }
        }
    }
    // A number beyond the file's materials also gets here, with tables full of zeros; the
    // attenuation lookup then rejects them.
    pool.absorberMaterial = settings.absorberMaterial;
    pool.sourceMaterial = settings.sourceMaterial;
    pool.present = true;
    return true;
}

}  // namespace isoscan
