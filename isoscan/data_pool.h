// The data pool "r5.dat": densities and mass attenuation coefficients of the source and absorber
// materials named in the setup.
#pragma once

#include <cstdint>
#include <vector>

namespace isoscan {

struct MaterialTable {
    float density = 0;
    std::vector<float> energy;       // keV, ascending
    std::vector<float> attenuation;  // mass attenuation coefficient at each energy
};

struct DataPool {
    int32_t valuesPerMaterial = 0;
    MaterialTable absorber;
    MaterialTable source;
    bool present = false;  // tables allocated and read
    int32_t absorberMaterial = -1;
    int32_t sourceMaterial = -1;
};

// Reads the tables of the setup's source and absorber materials unless they are already in
// memory. On failure the error text (1006 or 1007) has been appended.
bool LoadDataPool();
void ReleaseDataPool();

}  // namespace isoscan
