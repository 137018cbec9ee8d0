// Says why neither table would be found, and does nothing else:
//   korvel_diagnose_file FILE
// The one more read a check makes when it finds neither table (both
// tables' nearest windows and the byte statistics, patcher/diagnosis.hpp),
// on its own, without the search before it; why.sh times it against one
// plain read of the same file. Prints the nearest counts and the dense
// blocks, so that the work cannot be left out.
#include <cstdio>

#include "patcher/diagnosis.hpp"
#include "platform/platform.hpp"

int main(int argc, char** argv)
{
    if (argc != 2) {
        return 2;
    }
    korvel::platform::NativeFiles os;
    const korvel::platform::FileHandle file = os.open_read_only(argv[1]);
    if (file == korvel::platform::no_file) {
        return 1;
    }
    const korvel::TableDescription* const tables[] = {&korvel::ay_description, &korvel::ym_description};
    const korvel::Diagnosis diagnosis = korvel::diagnose(os, file, tables);
    if (!diagnosis.read || os.close(file) != 0) {
        return 1;
    }
    std::printf("AY %zu of 16 at %lld, YM %zu of 32 at %lld, %u of %u blocks dense\n", diagnosis.nearest[0].fitting,
                static_cast<long long>(diagnosis.nearest[0].offset), diagnosis.nearest[1].fitting,
                static_cast<long long>(diagnosis.nearest[1].offset), diagnosis.statistics.dense,
                diagnosis.statistics.blocks);
    return 0;
}
