// Standard output as every platform writes it: one buffer, in which the
// line ends are made, a path is escaped on a terminal, and text is split
// only where a split is safe. The platform says only what kind of stream
// standard output is and how to write units out; no OS code here.
#pragma once

#include <cstddef>

#include "platform/escaped_path.hpp"

namespace korvel::platform {

// What standard output is, as the platform finds it once at setup.
enum class StreamKind {
    terminal,    // a terminal or console that shows the text: each message leaves at once,
                 // with a path's control characters escaped
    redirected,  // a file, a pipe, a device that shows nothing (on DOS every device
                 // counts as a terminal): text leaves when the buffer fills and at
                 // flush, byte for byte
    missing,     // no stream at all: text is dropped, as if it went to the null device
};

// `Unit` is what the platform writes: bytes, or UTF-16 code units on
// Windows.
template <class Unit, std::size_t capacity>
class OutputBuffer {
    static_assert(capacity >= 8, "room for a line end and a surrogate pair");

public:
    // `crlf`: each line feed goes out as CR LF (a text stream on Windows
    // and DOS).
    void start(StreamKind kind, bool crlf)
    {
        kind_ = kind;
        crlf_ = crlf;
        used_ = 0;
        failed_ = false;
    }

    StreamKind kind() const { return kind_; }

    // One message: `before`, the path (may be null), `after`. `put_path`
    // puts the path's units, as put_escaped_units or put_escaped_utf8 do,
    // through the function it is handed; it is told whether to escape.
    // `write_out(units, count)` writes units out, true when all of them
    // were written. 0, or -1 when this message or earlier text could not
    // be written.
    template <class PutPath, class WriteOut>
    int print(const char* before, bool has_path, PutPath&& put_path, const char* after, WriteOut&& write_out)
    {
        if (kind_ == StreamKind::missing) {
            return 0;
        }
        const auto put_unit = [&](Unit unit) { put(unit, write_out); };
        put_text(before, write_out);
        if (has_path) {
            put_path(kind_ == StreamKind::terminal, put_unit);
        }
        put_text(after, write_out);
        if (kind_ == StreamKind::terminal) {
            write_buffer(write_out);
        }
        return failed_ ? -1 : 0;
    }

    // Writes out what the buffer holds. 0, or -1 when some text of this
    // run could not be written.
    template <class WriteOut>
    int flush(WriteOut&& write_out)
    {
        write_buffer(write_out);
        return failed_ ? -1 : 0;
    }

private:
    template <class WriteOut>
    void put_text(const char* text, WriteOut& write_out)
    {
        for (; *text != '\0'; ++text) {
            put(static_cast<Unit>(static_cast<unsigned char>(*text)), write_out);
        }
    }

    template <class WriteOut>
    void put(Unit unit, WriteOut& write_out)
    {
        // Room is kept for CR LF. UTF-16 text is never split between a high
        // and a low surrogate: the high one waits for the next write.
        if (used_ + 2 >= capacity) {
            const bool pair = sizeof(Unit) == 2 && is_low_surrogate(unit) && used_ > 0 &&
                              is_high_surrogate(buffer_[used_ - 1]);
            if (pair) {
                const Unit high = buffer_[--used_];
                write_buffer(write_out);
                buffer_[used_++] = high;
            } else {
                write_buffer(write_out);
            }
        }
        if (crlf_ && unit == static_cast<Unit>('\n')) {
            buffer_[used_++] = static_cast<Unit>('\r');
        }
        buffer_[used_++] = unit;
    }

    template <class WriteOut>
    void write_buffer(WriteOut& write_out)
    {
        if (used_ > 0 && !write_out(static_cast<const Unit*>(buffer_), used_)) {
            failed_ = true;
        }
        used_ = 0;
    }

    static constexpr bool is_high_surrogate(Unit unit)
    {
        return static_cast<unsigned>(unit) >= 0xD800 && static_cast<unsigned>(unit) <= 0xDBFF;
    }
    static constexpr bool is_low_surrogate(Unit unit)
    {
        return static_cast<unsigned>(unit) >= 0xDC00 && static_cast<unsigned>(unit) <= 0xDFFF;
    }

    StreamKind kind_ = StreamKind::redirected;
    bool crlf_ = false;
    bool failed_ = false;  // the one record that some text of this run was lost
    std::size_t used_ = 0;
    Unit buffer_[capacity];
};

}  // namespace korvel::platform
