// The WinPipe rows of the bad-input table, and the ordinary branches the sweep adds.
#include "pipes.h"
#include "table.h"

#include <sddl.h>

namespace robust {
namespace {

// Takes both values that can mean "no handle", so destructors and rows can call it after a
// creation that failed. INVALID_HANDLE_VALUE has to be skipped because as a number it is -1, which
// Windows also reads as the current process.
void closeRaw(HANDLE handle) {
    if (handle != INVALID_HANDLE_VALUE && handle != nullptr) {
        CloseHandle(handle);
    }
}

// Handle numbers differ from run to run, so a row cannot want a certain one. Everything but -1
// becomes the same word: 0x1A4 and 0x2B0 both give "handle", which can then be compared with what
// the system or the row expects.
std::string handleValue(jint handle) { return handle == -1 ? "-1" : "handle"; }

// A connected pair made with Win32 alone; the server end goes to the export.
struct RawPair {
    // Both ends start as INVALID_HANDLE_VALUE, the value closeRaw skips.
    HANDLE server = INVALID_HANDLE_VALUE;
    HANDLE client = INVALID_HANDLE_VALUE;
    // The order matters: the client can open the name only once the server end exists, and
    // ConnectNamedPipe comes last so that it finds the client already there and returns at once
    // instead of waiting. In that case Windows reports FALSE with ERROR_PIPE_CONNECTED, which is
    // why the result is not looked at.
    RawPair() {
        const std::string name = support::uniquePipe("pair");
        server = support::rawServer(name);
        client = support::rawClient(name);
        ConnectNamedPipe(server, nullptr);
    }
    ~RawPair() {
        closeRaw(client);
        closeRaw(server);
    }
    // A copy would close the same two handles a second time, by when the numbers may belong to
    // something else.
    RawPair(const RawPair&) = delete;
    RawPair& operator=(const RawPair&) = delete;
};

} // namespace

// Registers one row per export and bad input; the lambda given to add does the work and returns
// the complaint, empty when the answer was right. The lambdas capture by value, so the loop
// variables and local helpers they use are copied and may be gone when a row runs. The Table
// itself is reached through its pointer and has to outlive the rows.
void Table::pipeRows() {
    struct BadHandle {
        const char* input;
        // A function rather than a number, because a closed handle must be made right before the
        // call that gets it. If it were made at registration, its slot could belong to another
        // object by the time the row runs.
        std::function<jint()> make;
    };
    const BadHandle badHandles[] = {
        {"handle 0", [] { return 0; }},
        {"handle -1", [] { return -1; }},
        {"a closed handle", [] { return closedHandle(); }},
        {"an arbitrary number", [] { return arbitraryHandle; }},
    };
    for (const BadHandle& bad : badHandles) {
        auto make = bad.make;
        add(&Natives::connectNamedPipe, bad.input, [=]() {
            return judge({std::to_string(host.call([&] { return api.connectNamedPipe(env(), cls(), make()); })), ""},
                         {"0", ""}, "0");
        });
        // These three pass the system's own answer on; -1 is the process itself to the system.
        struct PassOn {
            // Ties an export to the Win32 function whose answer it must repeat. The member pointer
            // in method names the row's export, while call is the function pointer the row really
            // calls.
            Export method;
            BOOL(WINAPI* direct)(HANDLE);
            decltype(Natives::flushFileBuffers) call;
        };
        const PassOn passOns[] = {{&Natives::flushFileBuffers, FlushFileBuffers, api.flushFileBuffers},
                                  {&Natives::disconnect, DisconnectNamedPipe, api.disconnect},
                                  {&Natives::closeHandle, CloseHandle, api.closeHandle}};
        // Capturing the reference p by value copies the PassOn it refers to, so the rows do not
        // depend on this loop's array.
        for (const PassOn& p : passOns) {
            add(p.method, bad.input, [=]() {
                // Made once and used twice, so that Windows and the export judge the same number.
                // The direct answer serves as the wanted value and as the failure value, because
                // these exports have no failure value apart from what the system says.
                jint handle = make();
                const std::string direct = std::to_string(p.direct(win32(handle)));
                return judge({std::to_string(host.call([&] { return p.call(env(), cls(), handle); })), ""},
                             {direct, ""}, direct);
            });
        }
        // The array really holds 16 bytes and the length matches it, so the handle is the only
        // thing wrong. The failure value is -1 here, since 0 is a proper answer of read: the row
        // with length 0 below wants it.
        add(&Natives::read, bad.input, [=]() {
            jbyteArray buffer = host.byteArray(std::vector<uint8_t>(16));
            return judge({std::to_string(host.call([&] { return api.read(env(), cls(), make(), buffer, 16); })), ""},
                         {"-1", ""}, "-1");
        });
        // Unlike read, write reports failure as 0, the same number as for nothing written. The
        // rows that have a live pipe therefore also count the bytes at the other end.
        add(&Natives::write, bad.input, [=]() {
            jbyteArray buffer = host.byteArray(std::vector<uint8_t>(16, 7));
            return judge({std::to_string(host.call([&] { return api.write(env(), cls(), make(), buffer, 16); })), ""},
                         {"0", ""}, "0");
        });
    }
    add(&Natives::read, "null buffer", [=]() {
        RawPair pair;
        return judge({std::to_string(host.call([&] { return api.read(env(), cls(), java(pair.server), nullptr, 16); })), ""},
                     {"-1", ""}, "-1");
    });
    add(&Natives::write, "null buffer", [=]() {
        RawPair pair;
        jint written = host.call([&] { return api.write(env(), cls(), java(pair.server), nullptr, 16); });
        std::string problem = judge({std::to_string(written), ""}, {"0", ""}, "0");
        // The returned 0 alone would not show whether something went out first, so the client end
        // is asked too. The pair must still be open here; it closes when the lambda returns.
        return problem + (support::waitingBytes(pair.client) == 0 ? "" : " something was sent");
    });

    // Lengths: 0 and the edge ints, and one past the array, with a message waiting.
    const jint lengths[] = {0, -1, intMin, intMax, 17};
    // 17 is the smallest length that does not fit the 16-byte array, and intMax the largest. The
    // negative ones would turn into huge sizes if they were taken as unsigned: -1 would be
    // 4294967295.
    for (jint length : lengths) {
        const std::string input = length == 17 ? "length 17, one past a 16-byte array" : "length " + intName(length);
        add(&Natives::read, input, [=]() {
            RawPair pair;
            DWORD sent = 0;
            // Five bytes wait before the export is called, so a read that wrongly accepted the
            // length would have something to take and the check below would show it. The count
            // variable must be passed because WriteFile demands one when there is no OVERLAPPED.
            WriteFile(pair.client, "hello", 5, &sent, nullptr);
            jbyteArray buffer = host.byteArray(std::vector<uint8_t>(16));
            jint got = host.call([&] { return api.read(env(), cls(), java(pair.server), buffer, length); });
            // Length 0 is a valid request that reads nothing and answers 0; the other four lengths
            // are refused with -1. In both cases all five bytes of "hello" must still be waiting
            // afterwards.
            std::string problem = judge({std::to_string(got), ""}, {length == 0 ? "0" : "-1", ""}, "-1");
            return problem + (support::waitingBytes(pair.server) == 5 ? "" : " the waiting message changed");
        });
        add(&Natives::write, input, [=]() {
            RawPair pair;
            jbyteArray buffer = host.byteArray(std::vector<uint8_t>(16, 7));
            jint got = host.call([&] { return api.write(env(), cls(), java(pair.server), buffer, length); });
            // Length 0 and a refused length look alike here, because 0 is also the failure value
            // of write. What the row really adds is that the client end has received nothing.
            std::string problem = judge({std::to_string(got), ""}, {"0", ""}, "0");
            return problem + (support::waitingBytes(pair.client) == 0 ? "" : " bytes were sent");
        });
    }

    // createNamedPipe: null name, unusual names, and each int at the edges,
    // against what the system does with the same values.
    add(&Natives::createNamedPipe, "null name", [=]() {
        jint got = host.call([&] { return api.createNamedPipe(env(), cls(), nullptr, pipeDuplex, 1, 4096, 4096, 1000); });
        return judge({std::to_string(got), ""}, {"-1", ""}, "-1");
    });
    const char* const intArguments[] = {"open mode", "maximum instances", "output buffer size", "input buffer size",
                                        "default time-out"};
    // One argument at a time is moved to an edge while the others keep ordinary values, so a wrong
    // answer points to one argument. With argument 1 and value -1 the call gets pipeDuplex, -1,
    // 4096, 4096, 1000. Five arguments and four edge ints make twenty rows.
    for (int argument = 0; argument < 5; ++argument) {
        for (jint value : edgeInts) {
            jint values[5] = {pipeDuplex, 1, 4096, 4096, 1000};
            values[argument] = value;
            // Asks Windows itself what it does with these values, under a pipe name of its own, so
            // no table of valid values has to be kept here and the row follows the system it runs
            // on.
            auto direct = [=]() {
                HANDLE made = CreateNamedPipeA(support::uniquePipe("oracle").c_str(), static_cast<DWORD>(values[0]),
                                               PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT,
                                               static_cast<DWORD>(values[1]), static_cast<DWORD>(values[2]),
                                               static_cast<DWORD>(values[3]), static_cast<DWORD>(values[4]), nullptr);
                closeRaw(made);
                // The handle is closed by now, but only its number is compared, which closing does
                // not change.
                return made == INVALID_HANDLE_VALUE ? std::string("-1") : std::string("handle");
            };
            add(&Natives::createNamedPipe, std::string(intArguments[argument]) + " " + intName(value),
                [=]() {
                    // Asked when the row runs and before the export is called; the system's own
                    // pipe is closed again by the time the export makes its pipe.
                    const std::string wanted = direct();
                    jstring name = str(support::uniquePipe("edge"));
                    jint got = host.call([&] {
                        return api.createNamedPipe(env(), cls(), name, values[0], values[1], values[2], values[3],
                                                 values[4]);
                    });
                    // The row owns the handle that the export returned. Left open, it would stay
                    // in the process for the rest of the run. The number is still good for
                    // handleValue after it is closed.
                    if (got != -1) {
                        CloseHandle(win32(got));
                    }
                    return judge({handleValue(got), ""}, {wanted, ""}, "-1");
                });
        }
    }

    const std::pair<const char*, std::u16string> texts[] = {
        {"U+0000", withNul()}, {"a lone surrogate", withLoneSurrogate()}, {"a supplementary character", withSupplementary()}};
    // The pipe of that name as the build names it: by the modified UTF-8
    // bytes, or in the Unicode build by the UTF-16 (which refuses U+0000).
    auto rawServerNamed = [=](const std::string& base, const std::u16string& suffix) {
        // In this build the name goes out as modified UTF-8, where U+0000 is the two bytes C0 80.
        // The name therefore holds no zero byte and c_str() passes all of it.
        if (!unicode()) {
            return support::rawServer(base + modifiedUtf8(suffix));
        }
        // Here c_str() does end at U+0000, so for "a" U+0000 "b" the pipe is named base plus "a".
        // An export that cut the name there instead of refusing it would find this pipe, and the
        // row, which wants a refusal, would show it.
        const std::u16string name = wide(base) + suffix;
        return CreateNamedPipeW(std::wstring(name.begin(), name.end()).c_str(), PIPE_ACCESS_DUPLEX,
                                PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT, 1, 4096, 4096, 1000, nullptr);
    };
    // The client counterpart of rawServerNamed. It must build the name in exactly the same way, or
    // the createNamedPipe row would look for a different pipe from the one the export made.
    auto rawClientNamed = [=](const std::string& base, const std::u16string& suffix) {
        if (!unicode()) {
            return support::rawClient(base + modifiedUtf8(suffix));
        }
        const std::u16string name = wide(base) + suffix;
        return CreateFileW(std::wstring(name.begin(), name.end()).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    };
    for (const auto& t : texts) {
        const std::u16string suffix = t.second;
        const std::string input = std::string("name holding ") + t.first;
        // Refused before Windows sees it: -1 and false, as for a name Windows refuses.
        const bool refused = refuses(suffix);
        add(&Natives::createNamedPipe, input, [=]() {
            const std::string base = support::uniquePipe("text");
            // The base name is widened one char at a time, which is right for the ASCII names used
            // here; only the suffix carries unusual characters.
            jstring name = str16(std::u16string(base.begin(), base.end()) + suffix);
            jint got = host.call([&] { return api.createNamedPipe(env(), cls(), name, pipeDuplex, 1, 4096, 4096, 1000); });
            std::string problem = judge({handleValue(got), ""}, {refused ? "-1" : "handle", ""}, "-1");
            // A handle alone does not prove that the pipe has the right name, so a client opens it
            // by the name that the build should have used. That has to happen before the export's
            // handle is closed, because the pipe disappears with its last server handle.
            if (got != -1) {
                HANDLE client = rawClientNamed(base, suffix);
                problem += client == INVALID_HANDLE_VALUE ? " no pipe of that name" : "";
                closeRaw(client);
                CloseHandle(win32(got));
            }
            return problem;
        });
        add(&Natives::createFile, input, [=]() {
            const std::string base = support::uniquePipe("text");
            // The server end must exist before the export is called and stay open until it has
            // answered. Otherwise -1 would only mean that there was no pipe, and a name that was
            // wrongly converted could not be told from a missing one.
            HANDLE server = rawServerNamed(base, suffix);
            jstring name = str16(std::u16string(base.begin(), base.end()) + suffix);
            jint got = host.call([&] { return api.createFile(env(), cls(), name, readWrite); });
            if (got != -1) {
                CloseHandle(win32(got));
            }
            closeRaw(server);
            return judge({handleValue(got), ""}, {refused ? "-1" : "handle", ""}, "-1");
        });
        add(&Natives::waitForPipe, input, [=]() {
            const std::string base = support::uniquePipe("text");
            HANDLE server = rawServerNamed(base, suffix);
            jstring name = str16(std::u16string(base.begin(), base.end()) + suffix);
            jboolean got = host.call([&] { return api.waitForPipe(env(), cls(), name, 1000); });
            closeRaw(server);
            return judge({boolean(got), ""}, {refused ? "false" : "true", ""}, "false");
        });
    }

    add(&Natives::createFile, "name of a pipe on offer followed by 64 KiB", [=]() {
        const std::string name = support::uniquePipe("wrap");
        HANDLE server = support::rawServer(name);
        // Exactly 65536 more characters is the length that a 16-bit count cannot see: a name of 40
        // characters becomes 65576, which is 40 again modulo 65536. Counted in bytes of UTF-16 the
        // surplus is 131072, also a multiple of 65536. With such a wrap the export would open the
        // pipe on offer, so the row wants -1 although that pipe exists.
        jstring text = str(name + std::string(65536, 'w'));
        jint got = host.call([&] { return api.createFile(env(), cls(), text, readWrite); });
        if (got != -1) {
            CloseHandle(win32(got));
        }
        closeRaw(server);
        return judge({handleValue(got), ""}, {"-1", ""}, "-1");
    });
    add(&Natives::createNamedPipe, "name of 64 KiB", [=]() {
        // No pipe is on offer here: if the length wrapped, the export would create a pipe under
        // the short name and return a handle, where -1 is wanted.
        jstring text = str(support::uniquePipe("wrap") + std::string(65536, 'w'));
        jint got = host.call([&] { return api.createNamedPipe(env(), cls(), text, pipeDuplex, 1, 4096, 4096, 1000); });
        if (got != -1) {
            CloseHandle(win32(got));
        }
        return judge({handleValue(got), ""}, {"-1", ""}, "-1");
    });
    add(&Natives::waitForPipe, "name of a free pipe followed by 64 KiB", [=]() {
        const std::string name = support::uniquePipe("wrap");
        HANDLE server = support::rawServer(name);
        jstring text = str(name + std::string(65536, 'w'));
        jboolean got = host.call([&] { return api.waitForPipe(env(), cls(), text, 100); });
        closeRaw(server);
        return judge({boolean(got), ""}, {"false", ""}, "false");
    });
    // Names at the limit and past it: a longer name than 32766 characters
    // would act as its first 32766 (the Unicode build), so it is refused; at
    // the limit the system decides (Wine serves no pipe of such a name).
    for (size_t length : {longestName, overLongNames[0], overLongNames[1], overLongNames[2]}) {
        // Fills the unique name with 'p' up to exactly longestName characters: a base of 40 gets
        // 32726 of them. The base must not be longer than longestName, or the unsigned subtraction
        // would wrap to a huge count.
        auto prefixOf = [](const std::string& base) { return base + std::string(longestName - base.size(), 'p'); };
        // What goes beyond the limit, empty for the name at the limit itself. The prefix alone is
        // thus always a complete name of 32766 characters, and it is the name a cut would leave.
        const std::u16string more(length - longestName, u'q');
        const bool passed = length <= longestName;
        add(&Natives::createNamedPipe, ofLength("name", length), [=]() {
            const std::string prefix = prefixOf(support::uniquePipe("long"));
            // Only the name at the limit is tried on the system; for longer ones the answer is -1
            // without asking. The raw pipe has to be closed before the export runs, since both use
            // the same name and a pipe still standing there could make the export's creation fail.
            HANDLE direct = passed ? rawServerNamed(prefix, u"") : INVALID_HANDLE_VALUE;
            const bool made = direct != INVALID_HANDLE_VALUE;
            closeRaw(direct);
            jint got = host.call(
                [&] { return api.createNamedPipe(env(), cls(), str16(wide(prefix) + more), pipeDuplex, 1, 4096, 4096, 1000); });
            std::string problem = judge({handleValue(got), ""}, {made ? "handle" : "-1", ""}, "-1");
            if (got != -1) {
                CloseHandle(win32(got));
            }
            return problem;
        });
        add(&Natives::createFile, ofLength("name", length) + ", a pipe of its first 32766 on offer", [=]() {
            const std::string prefix = prefixOf(support::uniquePipe("long"));
            HANDLE server = rawServerNamed(prefix, u"");
            // A longer name must be refused even though a pipe of its first 32766 characters may
            // be on offer, since opening that one would mean the name was cut. At the limit a
            // handle is wanted only if the system managed to make the pipe at all.
            const bool served = passed && server != INVALID_HANDLE_VALUE;
            jint got = host.call([&] { return api.createFile(env(), cls(), str16(wide(prefix) + more), readWrite); });
            if (got != -1) {
                CloseHandle(win32(got));
            }
            closeRaw(server);
            return judge({handleValue(got), ""}, {served ? "handle" : "-1", ""}, "-1");
        });
        add(&Natives::waitForPipe, ofLength("name", length) + ", a pipe of its first 32766 free", [=]() {
            const std::string prefix = prefixOf(support::uniquePipe("long"));
            HANDLE server = rawServerNamed(prefix, u"");
            const bool served = passed && server != INVALID_HANDLE_VALUE;
            // The same trap as for createFile: a true answer for a longer name would mean the
            // export had waited for the pipe of the shortened one.
            jboolean got = host.call([&] { return api.waitForPipe(env(), cls(), str16(wide(prefix) + more), 100); });
            closeRaw(server);
            return judge({boolean(got), ""}, {served ? "true" : "false", ""}, "false");
        });
    }
    add(&Natives::createFile, "null name", [=]() {
        return judge({std::to_string(host.call([&] { return api.createFile(env(), cls(), nullptr, readWrite); })), ""},
                     {"-1", ""}, "-1");
    });
    add(&Natives::waitForPipe, "null name", [=]() {
        return judge({boolean(host.call([&] { return api.waitForPipe(env(), cls(), nullptr, 1000); })), ""},
                     {"false", ""}, "false");
    });
    for (jint value : edgeInts) {
        // No access value can help when the pipe does not exist, so each edge int has the same
        // fixed answer and Windows need not be asked.
        add(&Natives::createFile, "access " + intName(value) + ", no such pipe", [=]() {
            jstring name = str(support::uniquePipe("none"));
            jint got = host.call([&] { return api.createFile(env(), cls(), name, value); });
            return judge({std::to_string(got), ""}, {"-1", ""}, "-1");
        });
        // With a pipe on offer it is the system that decides which access bits it accepts, so the
        // wanted answer comes from a direct CreateFileA with the same value. It uses its own
        // server, because opening a client takes the instance up.
        auto direct = [=]() {
            const std::string name = support::uniquePipe("oracle");
            HANDLE server = support::rawServer(name);
            HANDLE client = CreateFileA(name.c_str(), static_cast<DWORD>(value), 0, nullptr, OPEN_EXISTING, 0, nullptr);
            closeRaw(client);
            closeRaw(server);
            return client == INVALID_HANDLE_VALUE ? std::string("-1") : std::string("handle");
        };
        add(&Natives::createFile, "access " + intName(value) + ", a pipe on offer",
            [=]() {
                const std::string wanted = direct();
                const std::string name = support::uniquePipe("access");
                HANDLE server = support::rawServer(name);
                jstring text = str(name);
                jint got = host.call([&] { return api.createFile(env(), cls(), text, value); });
                if (got != -1) {
                    CloseHandle(win32(got));
                }
                closeRaw(server);
                return judge({handleValue(got), ""}, {wanted, ""}, "-1");
            });
        // WaitNamedPipe fails at once when no instance of the name exists, whatever the time-out.
        // That is what lets the row use -1, which Windows reads as waiting for ever, without
        // hanging.
        add(&Natives::waitForPipe, "time-out " + intName(value) + ", no such pipe", [=]() {
            jstring name = str(support::uniquePipe("none"));
            jboolean got = host.call([&] { return api.waitForPipe(env(), cls(), name, value); });
            return judge({boolean(got), ""}, {"false", ""}, "false");
        });
        // An instance is free already, so the time-out never comes into play and the answer is
        // true for every edge value. The server must stay open until the export has answered.
        add(&Natives::waitForPipe, "time-out " + intName(value) + ", a free pipe", [=]() {
            const std::string name = support::uniquePipe("free");
            HANDLE server = support::rawServer(name);
            jstring text = str(name);
            jboolean got = host.call([&] { return api.waitForPipe(env(), cls(), text, value); });
            closeRaw(server);
            return judge({boolean(got), ""}, {"true", ""}, "false");
        });
    }
    timedPipeRows();
}

// These calls have valid input and must succeed, so besides the returned count they check that the
// bytes really moved. A failure value is still accepted by judge under an injected JVM failure,
// which is why each check of the bytes first looks at the count.
void Table::pipeBranches() {
    // The pipe calls that succeed: a whole message, a piece of a longer one, a write.
    branch(&Natives::read, "a whole message", [=]() {
        RawPair pair;
        DWORD sent = 0;
        WriteFile(pair.client, "hello", 5, &sent, nullptr);
        jbyteArray buffer = host.byteArray(std::vector<uint8_t>(16));
        jint got = host.call([&] { return api.read(env(), cls(), java(pair.server), buffer, 16); });
        std::string problem = judge({std::to_string(got), ""}, {"5", ""}, "-1");
        const std::vector<uint8_t> bytes = host.bytes(buffer);
        if (got == 5 && std::string(bytes.begin(), bytes.begin() + 5) != "hello") {
            problem += " the bytes did not reach the array";
        }
        return problem;
    });
    branch(&Natives::read, "the start of a longer message", [=]() {
        RawPair pair;
        DWORD sent = 0;
        WriteFile(pair.client, "hello", 5, &sent, nullptr);
        jbyteArray buffer = host.byteArray(std::vector<uint8_t>(16));
        // Asks for 2 of the 5 bytes. In message mode Windows then reports ERROR_MORE_DATA, which
        // the export must not treat as a failure: the answer is 2, and the other 3 bytes stay
        // waiting for the next read.
        jint got = host.call([&] { return api.read(env(), cls(), java(pair.server), buffer, 2); });
        std::string problem = judge({std::to_string(got), ""}, {"2", ""}, "-1");
        // The remainder is only looked at when the 2 bytes were really read; any other count has
        // been judged already, and what is left then says nothing more.
        return problem + (got != 2 || support::waitingBytes(pair.server) == 3 ? "" : " the rest is not waiting");
    });
    branch(&Natives::write, "a message", [=]() {
        RawPair pair;
        jbyteArray buffer = host.byteArray({'h', 'i'});
        jint got = host.call([&] { return api.write(env(), cls(), java(pair.server), buffer, 2); });
        std::string problem = judge({std::to_string(got), ""}, {"2", ""}, "0");
        return problem + (got != 2 || support::waitingBytes(pair.client) == 2 ? "" : " nothing arrived");
    });
    timedPipeBranches();
}

// The timed pipes. Their handles are made with Win32 here too: an overlapped
// serving end, and a plain client of it that the rows write and read through.
namespace {

constexpr jint timedFailure = -1;
// What a timed method answers for a handle without the timed mark, kept apart from the general
// failure so that a caller can tell a mixed-up handle from a broken pipe.
constexpr jint wrongKind = -4;

// A handle as createTimedPipe returns it: bit 30 marks the timed kind.
jint timed(HANDLE handle) { return static_cast<jint>(reinterpret_cast<intptr_t>(handle)) | 0x40000000; }

// Like RawPair but with an overlapped server end. ConnectNamedPipe is not called: opening the
// client connects it already, and the connectTimed rows need a server on which no connect has been
// made.
struct TimedRawPair {
    HANDLE server = INVALID_HANDLE_VALUE;
    HANDLE client = INVALID_HANDLE_VALUE;
    TimedRawPair() {
        const std::string name = support::uniquePipe("timed");
        server = CreateNamedPipeA(name.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED,
                                  PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT, 1, 4096, 4096, 1000, nullptr);
        client = support::rawClient(name);
    }
    ~TimedRawPair() {
        closeRaw(client);
        closeRaw(server);
    }
    TimedRawPair(const TimedRawPair&) = delete;
    TimedRawPair& operator=(const TimedRawPair&) = delete;
};

} // namespace

void Table::timedPipeRows() {
    const std::string failed = std::to_string(timedFailure);
    struct BadHandle {
        const char* input;
        std::function<jint()> make;
    };
    const BadHandle badHandles[] = {
        {"handle 0", [] { return 0; }},
        {"handle -1", [] { return -1; }},
        {"a closed handle", [] { return closedHandle(); }},
        {"an arbitrary number", [] { return arbitraryHandle; }},
    };
    // A closed handle is still of the plain kind to the timed methods; the
    // other values are no handle of either kind.
    for (const BadHandle& bad : badHandles) {
        auto make = bad.make;
        // Chosen by the text of the input, so rewording "a closed handle" in the list changes what
        // the row wants. A closed handle has bit 30 clear and counts as plain, hence -4.
        // 0x7FFFFFF8 and -1 both have bit 30 set, so they pass as timed but name no handle, and 0
        // is none at all; those give -1. This value hides the outer one of the same name.
        const std::string failed = std::string(bad.input) == "a closed handle" ? std::to_string(wrongKind)
                                                                                : std::to_string(timedFailure);
        add(&Natives::connectTimed, bad.input, [=]() {
            return judge({std::to_string(host.call([&] { return api.connectTimed(env(), cls(), make(), 0); })), ""},
                         {failed, ""}, failed);
        });
        add(&Natives::readTimed, bad.input, [=]() {
            jbyteArray buffer = host.byteArray(std::vector<uint8_t>(16));
            jint got = host.call([&] { return api.readTimed(env(), cls(), make(), buffer, 16, 0); });
            return judge({std::to_string(got), ""}, {failed, ""}, failed);
        });
        add(&Natives::writeTimed, bad.input, [=]() {
            jbyteArray buffer = host.byteArray(std::vector<uint8_t>(16, 7));
            jint got = host.call([&] { return api.writeTimed(env(), cls(), make(), buffer, 16, 0); });
            return judge({std::to_string(got), ""}, {failed, ""}, failed);
        });
        add(&Natives::cancel, bad.input, [=]() {
            return judge({std::to_string(host.call([&] { return api.cancel(env(), cls(), make()); })), ""},
                         {failed, ""}, failed);
        });
        // The queries about the other end do not tell the two kinds of handle apart in these rows:
        // each bad value, the closed handle included, gives -1.
        add(&Natives::clientProcessId, bad.input, [=]() {
            return judge({std::to_string(host.call([&] { return api.clientProcessId(env(), cls(), make()); })), ""},
                         {"-1", ""}, "-1");
        });
        add(&Natives::serverProcessId, bad.input, [=]() {
            return judge({std::to_string(host.call([&] { return api.serverProcessId(env(), cls(), make()); })), ""},
                         {"-1", ""}, "-1");
        });
        add(&Natives::clientAccount, bad.input, [=]() {
            jstring got = host.call([&] { return api.clientAccount(env(), cls(), make()); });
            return judge({got == nullptr ? "null" : host.utf8(got), ""}, {"null", ""}, "null");
        });
    }
    // A plain handle: the timed methods refuse it, and nothing is sent or taken.
    add(&Natives::readTimed, "a handle of createNamedPipe", [=]() {
        RawPair pair;
        DWORD sent = 0;
        // Without a waiting message the row could not show that the refusal came before any
        // reading. With it, a method that went on to read would leave fewer than five bytes.
        WriteFile(pair.client, "hello", 5, &sent, nullptr);
        jbyteArray buffer = host.byteArray(std::vector<uint8_t>(16));
        jint got = host.call([&] { return api.readTimed(env(), cls(), java(pair.server), buffer, 16, 0); });
        // The wanted answer is -4, but the failure value passed along is -1, the answer that is
        // also right when the JVM itself was made to fail.
        std::string problem = judge({std::to_string(got), ""}, {std::to_string(wrongKind), ""}, failed);
        return problem + (support::waitingBytes(pair.server) == 5 ? "" : " the waiting message changed");
    });
    add(&Natives::writeTimed, "a handle of createNamedPipe", [=]() {
        RawPair pair;
        jbyteArray buffer = host.byteArray(std::vector<uint8_t>(16, 7));
        jint got = host.call([&] { return api.writeTimed(env(), cls(), java(pair.server), buffer, 16, 0); });
        std::string problem = judge({std::to_string(got), ""}, {std::to_string(wrongKind), ""}, failed);
        return problem + (support::waitingBytes(pair.client) == 0 ? "" : " bytes were sent");
    });
    add(&Natives::connectTimed, "a handle of createNamedPipe", [=]() {
        RawPair pair;
        jint got = host.call([&] { return api.connectTimed(env(), cls(), java(pair.server), 0); });
        return judge({std::to_string(got), ""}, {std::to_string(wrongKind), ""}, failed);
    });
    add(&Natives::cancel, "a handle of createNamedPipe", [=]() {
        RawPair pair;
        jint got = host.call([&] { return api.cancel(env(), cls(), java(pair.server)); });
        return judge({std::to_string(got), ""}, {std::to_string(wrongKind), ""}, failed);
    });
    // A timed handle: the plain methods give their failure values.
    add(&Natives::read, "a handle of createTimedPipe", [=]() {
        TimedRawPair pair;
        DWORD sent = 0;
        WriteFile(pair.client, "hello", 5, &sent, nullptr);
        jbyteArray buffer = host.byteArray(std::vector<uint8_t>(16));
        // The raw handle gets bit 30 set before the call, 0x1A4 becoming 0x400001A4, so the export
        // sees what createTimedPipe would have returned. The pair keeps the unmarked handle for
        // its own Win32 calls and for closing.
        jint got = host.call([&] { return api.read(env(), cls(), timed(pair.server), buffer, 16); });
        std::string problem = judge({std::to_string(got), ""}, {"-1", ""}, "-1");
        return problem + (support::waitingBytes(pair.server) == 5 ? "" : " the waiting message changed");
    });
    add(&Natives::write, "a handle of createTimedPipe", [=]() {
        TimedRawPair pair;
        jbyteArray buffer = host.byteArray(std::vector<uint8_t>(16, 7));
        jint got = host.call([&] { return api.write(env(), cls(), timed(pair.server), buffer, 16); });
        std::string problem = judge({std::to_string(got), ""}, {"0", ""}, "0");
        return problem + (support::waitingBytes(pair.client) == 0 ? "" : " bytes were sent");
    });
    add(&Natives::connectNamedPipe, "a handle of createTimedPipe", [=]() {
        TimedRawPair pair;
        jint got = host.call([&] { return api.connectNamedPipe(env(), cls(), timed(pair.server)); });
        // The client is already connected, so a method that ignored the mark could answer with
        // success; 0 shows that the handle was turned down.
        return judge({std::to_string(got), ""}, {"0", ""}, "0");
    });

    add(&Natives::readTimed, "null buffer", [=]() {
        TimedRawPair pair;
        jint got = host.call([&] { return api.readTimed(env(), cls(), timed(pair.server), nullptr, 16, 0); });
        return judge({std::to_string(got), ""}, {failed, ""}, failed);
    });
    add(&Natives::writeTimed, "null buffer", [=]() {
        TimedRawPair pair;
        jint got = host.call([&] { return api.writeTimed(env(), cls(), timed(pair.server), nullptr, 16, 0); });
        std::string problem = judge({std::to_string(got), ""}, {failed, ""}, failed);
        return problem + (support::waitingBytes(pair.client) == 0 ? "" : " something was sent");
    });
    const jint lengths[] = {0, -1, intMin, intMax, 17};
    for (jint length : lengths) {
        const std::string input = length == 17 ? "length 17, one past a 16-byte array" : "length " + intName(length);
        add(&Natives::readTimed, input, [=]() {
            TimedRawPair pair;
            DWORD sent = 0;
            WriteFile(pair.client, "hello", 5, &sent, nullptr);
            jbyteArray buffer = host.byteArray(std::vector<uint8_t>(16));
            jint got = host.call([&] { return api.readTimed(env(), cls(), timed(pair.server), buffer, length, 0); });
            std::string problem = judge({std::to_string(got), ""}, {length == 0 ? "0" : failed, ""}, failed);
            return problem + (support::waitingBytes(pair.server) == 5 ? "" : " the waiting message changed");
        });
        add(&Natives::writeTimed, input, [=]() {
            TimedRawPair pair;
            jbyteArray buffer = host.byteArray(std::vector<uint8_t>(16, 7));
            jint got = host.call([&] { return api.writeTimed(env(), cls(), timed(pair.server), buffer, length, 0); });
            // Here length 0 can be told from a refusal, as the timed write fails with -1 where the
            // plain one fails with 0.
            std::string problem = judge({std::to_string(got), ""}, {length == 0 ? "0" : failed, ""}, failed);
            return problem + (support::waitingBytes(pair.client) == 0 ? "" : " bytes were sent");
        });
    }
    // Time-outs: -1 is no limit, other negative values are refused; a message
    // already waiting is read at once whatever the limit.
    for (jint timeout : std::vector<jint>{-2, intMin, intMax}) {
        // Of the three values only intMax is accepted, so the same flag picks the answer and the
        // bytes that must be left: -2 gives -1 with all 5 still waiting, intMax gives 5 with none
        // waiting.
        const bool refused = timeout < 0;
        add(&Natives::readTimed, "time-out " + intName(timeout) + ", a message waiting", [=]() {
            TimedRawPair pair;
            DWORD sent = 0;
            WriteFile(pair.client, "hello", 5, &sent, nullptr);
            jbyteArray buffer = host.byteArray(std::vector<uint8_t>(16));
            jint got = host.call([&] { return api.readTimed(env(), cls(), timed(pair.server), buffer, 16, timeout); });
            std::string problem = judge({std::to_string(got), ""}, {refused ? failed : "5", ""}, failed);
            return problem + (support::waitingBytes(pair.server) == (refused ? 5 : 0) ? "" : " the waiting message");
        });
        add(&Natives::writeTimed, "time-out " + intName(timeout), [=]() {
            TimedRawPair pair;
            jbyteArray buffer = host.byteArray(std::vector<uint8_t>(16, 7));
            jint got = host.call([&] { return api.writeTimed(env(), cls(), timed(pair.server), buffer, 16, timeout); });
            // The 16 bytes fit easily into the pipe's 4096-byte buffer, so the write finishes
            // without a reader and even the largest limit does not make the row wait.
            std::string problem = judge({std::to_string(got), ""}, {refused ? failed : "16", ""}, failed);
            return problem + (support::waitingBytes(pair.client) == (refused ? 0 : 16) ? "" : " what was sent");
        });
        add(&Natives::connectTimed, "time-out " + intName(timeout) + ", the client came first", [=]() {
            TimedRawPair pair;
            jint got = host.call([&] { return api.connectTimed(env(), cls(), timed(pair.server), timeout); });
            // The client opened the pipe in the pair's constructor, so there is nothing to wait
            // for: an accepted time-out gives 1 at once, and a refused one gives -1 despite the
            // client being there.
            return judge({std::to_string(got), ""}, {refused ? failed : "1", ""}, failed);
        });
    }

    // createTimedPipe and openTimedPipe: names as for the plain ends, and the choice of who may open.
    add(&Natives::createTimedPipe, "null name", [=]() {
        jint got = host.call([&] {
            return api.createTimedPipe(env(), cls(), nullptr, pipeDuplex, 1, 4096, 4096, 1000, 0, nullptr, JNI_TRUE);
        });
        return judge({handleValue(got), ""}, {"-1", ""}, "-1");
    });
    add(&Natives::createTimedPipe, "name of 64 KiB", [=]() {
        jstring text = str(support::uniquePipe("wrap") + std::string(65536, 'w'));
        jint got = host.call([&] {
            return api.createTimedPipe(env(), cls(), text, pipeDuplex, 1, 4096, 4096, 1000, 0, nullptr, JNI_TRUE);
        });
        // Bit 30 is cleared to get back the handle that Windows knows. The test for -1 must come
        // first: clearing the bit in -1 gives 0xBFFFFFFF, which closeRaw would no longer recognise
        // as no handle.
        closeRaw(got == -1 ? INVALID_HANDLE_VALUE : win32(got & ~0x40000000));
        return judge({handleValue(got), ""}, {"-1", ""}, "-1");
    });
    struct Choice {
        std::string input;
        jint openBy;
        std::u16string sddl; // u"-" for null
    };
    // None of these may yield a pipe: choices outside the accepted range, with 4 just past the
    // SDDL choice 3, an SDDL missing or given where the choice does not take one, and text that
    // Windows cannot turn into a descriptor. Falling back to some default instead would leave the
    // pipe open to others than the caller meant.
    const Choice choices[] = {
        {"who -1", -1, u"-"},
        {"who 4", 4, u"-"},
        {"who " + intName(intMin), intMin, u"-"},
        {"who " + intName(intMax), intMax, u"-"},
        {"SDDL chosen, null SDDL", 3, u"-"},
        {"the user chosen, an SDDL given", 1, u"D:P(A;;FA;;;SY)"},
        {"SDDL that is no descriptor", 3, u"D:(A;;FA;;;ZZ)"},
        {"SDDL of 64 KiB", 3, u"D:P" + std::u16string(65536, u'-')},
    };
    for (const Choice& c : choices) {
        add(&Natives::createTimedPipe, c.input, [=]() {
            jstring name = str(support::uniquePipe("who"));
            // The text "-" stands for a null jstring, as a u16string cannot be null itself.
            jstring sddl = c.sddl == u"-" ? nullptr : str16(c.sddl);
            jint got = host.call([&] {
                return api.createTimedPipe(env(), cls(), name, pipeDuplex, 1, 4096, 4096, 1000, c.openBy, sddl,
                                           JNI_TRUE);
            });
            closeRaw(got == -1 ? INVALID_HANDLE_VALUE : win32(got & ~0x40000000));
            return judge({handleValue(got), ""}, {"-1", ""}, "-1");
        });
    }
    // U+0000 in the descriptor: the Unicode build refuses it; in the default
    // build its modified UTF-8 reaches Windows, which decides.
    add(&Natives::createTimedPipe, "SDDL holding U+0000", [=]() {
        const std::u16string text = std::u16string(u"D:P(A;;FA;;;SY)") + u'\0' + u"(A;;FA;;;WD)";
        std::string wanted = "-1";
        if (!unicode()) {
            PSECURITY_DESCRIPTOR descriptor = nullptr;
            // The same conversion that the default build relies on is asked for the wanted answer.
            // The U+0000 is C0 80 in these bytes, so c_str() does not end there and Windows sees
            // the whole text. Only success matters, and the descriptor, which the function
            // allocates, is freed with LocalFree.
            if (ConvertStringSecurityDescriptorToSecurityDescriptorA(modifiedUtf8(text).c_str(), SDDL_REVISION_1,
                                                                     &descriptor, nullptr)) {
                LocalFree(descriptor);
                wanted = "handle";
            }
        }
        jstring name = str(support::uniquePipe("who"));
        jstring sddl = str16(text);
        jint got = host.call([&] {
            return api.createTimedPipe(env(), cls(), name, pipeDuplex, 1, 4096, 4096, 1000, 3, sddl, JNI_TRUE);
        });
        closeRaw(got == -1 ? INVALID_HANDLE_VALUE : win32(got & ~0x40000000));
        return judge({handleValue(got), ""}, {wanted, ""}, "-1");
    });
    add(&Natives::openTimedPipe, "null name", [=]() {
        jint got = host.call([&] { return api.openTimedPipe(env(), cls(), nullptr, readWrite); });
        return judge({handleValue(got), ""}, {"-1", ""}, "-1");
    });
    add(&Natives::openTimedPipe, "no such pipe", [=]() {
        jstring name = str(support::uniquePipe("none"));
        jint got = host.call([&] { return api.openTimedPipe(env(), cls(), name, readWrite); });
        return judge({handleValue(got), ""}, {"-1", ""}, "-1");
    });
    add(&Natives::openTimedPipe, "name of a pipe on offer followed by 64 KiB", [=]() {
        const std::string name = support::uniquePipe("wrap");
        HANDLE server = support::rawServer(name);
        // The same 65536 surplus as in the createFile row: a length that wrapped would open the
        // pipe on offer.
        jstring text = str(name + std::string(65536, 'w'));
        jint got = host.call([&] { return api.openTimedPipe(env(), cls(), text, readWrite); });
        closeRaw(got == -1 ? INVALID_HANDLE_VALUE : win32(got & ~0x40000000));
        closeRaw(server);
        return judge({handleValue(got), ""}, {"-1", ""}, "-1");
    });
}

void Table::timedPipeBranches() {
    // Each choice of who may open, and the ends opened for timed calls.
    for (jint openBy : std::vector<jint>{0, 1, 3}) {
        branch(&Natives::createTimedPipe, "who " + std::to_string(openBy), [=]() {
            const std::string name = support::uniquePipe("made");
            jstring text = str(name);
            // Only choice 3 takes a descriptor, and the rows above want a refusal when another
            // choice comes with one. This SDDL grants full access to everyone, so the client
            // opened below is not kept out by it.
            jstring sddl = openBy == 3 ? str("D:P(A;;FA;;;WD)") : nullptr;
            jint got = host.call([&] {
                return api.createTimedPipe(env(), cls(), text, pipeDuplex, 1, 4096, 4096, 1000, openBy, sddl,
                                           JNI_TRUE);
            });
            std::string problem = judge({handleValue(got), ""}, {"handle", ""}, "-1");
            if (got != -1) {
                // Opening the new pipe from the same user shows that the access list made for this
                // choice lets its creator in, which the handle alone would not show. This is only
                // possible while the server end is open, so that end is closed last.
                jint client = host.call([&] { return api.openTimedPipe(env(), cls(), text, readWrite); });
                problem += judge({handleValue(client), ""}, {"handle", ""}, "-1");
                closeRaw(client == -1 ? INVALID_HANDLE_VALUE : win32(client & ~0x40000000));
                CloseHandle(win32(got & ~0x40000000));
            }
            return problem;
        });
    }
    branch(&Natives::readTimed, "a whole message, and a time-out", [=]() {
        TimedRawPair pair;
        DWORD sent = 0;
        WriteFile(pair.client, "hello", 5, &sent, nullptr);
        jbyteArray buffer = host.byteArray(std::vector<uint8_t>(16));
        jint got = host.call([&] { return api.readTimed(env(), cls(), timed(pair.server), buffer, 16, 0); });
        std::string problem = judge({std::to_string(got), ""}, {"5", ""}, "-1");
        const std::vector<uint8_t> bytes = host.bytes(buffer);
        if (got == 5 && std::string(bytes.begin(), bytes.begin() + 5) != "hello") {
            problem += " the bytes did not reach the array";
        }
        // The first read has emptied the pipe, so this one finds nothing and its limit of 1 runs
        // out; -2 keeps a time-out apart from the failure -1. The client must still be open, or
        // the read would meet a broken pipe instead.
        jint none = host.call([&] { return api.readTimed(env(), cls(), timed(pair.server), buffer, 16, 1); });
        return problem + judge({std::to_string(none), ""}, {"-2", ""}, "-1");
    });
    branch(&Natives::writeTimed, "a message", [=]() {
        TimedRawPair pair;
        jbyteArray buffer = host.byteArray({'h', 'i'});
        jint got = host.call([&] { return api.writeTimed(env(), cls(), timed(pair.server), buffer, 2, 0); });
        std::string problem = judge({std::to_string(got), ""}, {"2", ""}, "-1");
        return problem + (got != 2 || support::waitingBytes(pair.client) == 2 ? "" : " nothing arrived");
    });
    branch(&Natives::cancel, "nothing waiting", [=]() {
        TimedRawPair pair;
        // No call is pending on the pipe, and that counts as success, so a caller need not know
        // whether anything is waiting before it cancels.
        jint got = host.call([&] { return api.cancel(env(), cls(), timed(pair.server)); });
        return judge({std::to_string(got), ""}, {"1", ""}, "-1");
    });
    branch(&Natives::clientProcessId, "a connected client", [=]() {
        TimedRawPair pair;
        // Both ends belong to this process, so the two queries, one on the server end and one on
        // the client end, must each give the current process id. The client handle is marked as
        // timed in the same way as the server's.
        jlong got = host.call([&] { return api.clientProcessId(env(), cls(), timed(pair.server)); });
        jlong server = host.call([&] { return api.serverProcessId(env(), cls(), timed(pair.client)); });
        const std::string self = std::to_string(GetCurrentProcessId());
        return judge({std::to_string(got), ""}, {self, ""}, "-1") + judge({std::to_string(server), ""}, {self, ""}, "-1");
    });
    branch(&Natives::clientAccount, "a client that wrote", [=]() {
        TimedRawPair pair;
        DWORD sent = 0;
        WriteFile(pair.client, "hello", 5, &sent, nullptr);
        jstring got = host.call([&] { return api.clientAccount(env(), cls(), timed(pair.server)); });
        // The account's name depends on the machine and the user, so the row only tells null from
        // a string.
        return judge({got == nullptr ? "null" : "an account", ""}, {"an account", ""}, "null");
    });
}

} // namespace robust
