// registry_writer TAG COUNT: writes COUNT values "TAG<i>" = i and COUNT times the shared value
// "Last" = TAG under HKLM\Software\Cloakline\Race, one transaction each, as fast as it can.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/registry/Registry.h"

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    const std::string tag = argv[1];
    const int count = std::atoi(argv[2]);
    using cl::platform::Registry;
    int failures = 0;
    for (int i = 0; i < count; ++i) {
        const std::string data = std::to_string(i) + '\0';
        if (!Registry::setValue(cl::platform::Hive::LocalMachine, "Software\\Cloakline\\Race",
                                tag + std::to_string(i), cl::platform::kRegSz, data))
            ++failures;
        if (!Registry::setValue(cl::platform::Hive::LocalMachine, "Software\\Cloakline\\Race",
                                "Last", cl::platform::kRegSz, tag + '\0'))
            ++failures;
    }
    if (failures) std::fprintf(stderr, "%d writes failed\n", failures);
    return failures ? 1 : 0;
}
