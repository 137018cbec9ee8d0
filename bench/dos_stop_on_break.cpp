// What Ctrl-C does to the bench's DOS programs: the run-time support's break
// handler calls this, and the program ends at once with status 255. They
// hold no output to write out, unlike korvel.exe, whose platform layer
// defines its own.
#include <cstdint>

#include "platform/dos/dos_call.hpp"
#include "platform/dos/dos_handlers.hpp"

extern "C" [[noreturn]] void korvel_dos_stop_on_break()
{
    korvel::platform::dos::Registers end;
    end.eax = 0x4CFF;  // end the process with status 255
    for (;;) {
        korvel::platform::dos::call(end);
    }
}
