// Sixteen threads, each with its own JNIEnv, calling every family at once:
// values in one shared key and in keys of their own, environment lookups while
// other threads set the variables, pipe pairs, windows and shortcut files.
// Every answer must be right and every thread's accounting intact.
#include "answers.h"
#include "pipes.h"

#include <atomic>
#include <cstdio>
#include <thread>

namespace {

using robust::currentUser;

constexpr int threadCount = 16;
constexpr int rounds = 12;
constexpr int windowThreads = 12;
// Wine misbehaves now and then when threads bring COM apartments up and down
// while other threads make and destroy windows: 32-bit Wine corrupts its heap
// (about one run in twenty, with plain Win32 calls as well), 64-bit Wine
// deadlocks (about one run in ten). So the windows are made in the first half
// of the rounds and the shortcut files written in the second, each beside the
// other families. A thread that made windows tears its window state down when
// it ends (its message queue, its X connection), which would again be window
// work beside the shortcut threads' apartments: so no thread ends before all
// have done their rounds.
constexpr bool windowsBesideCom = false;
constexpr int shortcutEvery = 2; // shortcut files are slow under Wine

// Counts this thread in and waits for all the others.
void waitForAll(std::atomic<int>& arrived) {
    ++arrived;
    while (arrived.load() < threadCount) {
        Sleep(0);
    }
}

std::string variable(int thread) { return "ORVIWIN_CONCURRENT_" + std::to_string(thread); }
std::string alpha(int thread) { return "alpha-" + std::to_string(thread); }
std::string beta(int thread) { return "beta-" + std::to_string(thread); }

class Worker {
public:
    Worker(int index, const std::string& sharedKey, const std::string& links)
        : index_(index), shared_(sharedKey), links_(links) {}

    void run(std::atomic<int>& halfway, std::atomic<int>& finished) {
        for (int round = 0; round < rounds; ++round) {
            if (!windowsBesideCom && round == rounds / 2) {
                // Every thread is done with its windows before any COM apartment comes up.
                waitForAll(halfway);
            }
            registry(round);
            environment(round);
            pipes(round);
            session();
            // Windows on most threads, shortcut files (and with them a COM
            // apartment) on threads of their own.
            const bool firstHalf = round < rounds / 2;
            if (index_ < windowThreads) {
                if (windowsBesideCom || firstHalf) {
                    windows(round);
                }
            } else if (round % shortcutEvery == 0 && (windowsBesideCom || !firstHalf)) {
                shortcut(round);
            }
            host_.dropLocals();
        }
        if (!windowsBesideCom) {
            // The window threads end only once no apartment can come up any more.
            waitForAll(finished);
        }
    }

    const std::vector<std::string>& problems() const { return problems_; }
    int calls() const { return calls_; }

private:
    template <class F>
    auto call(F&& f) -> decltype(f()) {
        ++calls_;
        struct Check {
            Worker* w;
            ~Check() {
                for (const std::string& v : w->host_.violations()) {
                    w->problems_.push_back("thread " + std::to_string(w->index_) + ": " + v);
                }
                if (w->host_.outstandingPins() != 0) {
                    w->problems_.push_back("thread " + std::to_string(w->index_) + ": pins outstanding");
                }
                w->host_.clearViolations();
            }
        } check{this};
        return host_.call(f);
    }

    void expect(bool right, const std::string& what) {
        if (!right) {
            problems_.push_back("thread " + std::to_string(index_) + ": " + what);
        }
        const std::string raised = robust::raisedBy(host_);
        if (!raised.empty()) {
            problems_.push_back("thread " + std::to_string(index_) + ": " + what + " raised " + raised);
        }
    }

    JNIEnv* env() { return host_.env(); }
    jclass cls() { return host_.declaringClass(); }
    jstring str(const std::string& text) { return host_.string(text); }

    void registry(int round) {
        const std::string me = std::to_string(index_);
        // A value of its own in the key every thread writes.
        const std::string text = "v" + me + "-" + std::to_string(round);
        call([&] { api_.keySetValue(env(), cls(), currentUser, str(shared_), str("t" + me), REG_SZ, str(text), JNI_FALSE); });
        expect(true, "keySetValue in the shared key");
        jobject got = call([&] { return api_.keyGetValue(env(), cls(), currentUser, str(shared_), str("t" + me)); });
        expect(got != nullptr && host_.isString(got) && host_.utf8(static_cast<jstring>(got)) == text,
               "keyGetValue in the shared key");
        expect(call([&] { return api_.keyHasValues(env(), cls(), currentUser, str(shared_)); }) == JNI_TRUE,
               "keyHasValues of the shared key");
        // A key of its own below it, made, filled, read and deleted.
        const std::string own = shared_ + "\\own" + me + "\\r" + std::to_string(round);
        expect(call([&] { return api_.keyCreate(env(), cls(), currentUser, str(own)); }) == 0, "keyCreate");
        call([&] { api_.keySetValue(env(), cls(), currentUser, str(own), str("n"), REG_DWORD, host_.integer(round), JNI_FALSE); });
        expect(true, "keySetValue of a number");
        jobject number = call([&] { return api_.keyGetValue(env(), cls(), currentUser, str(own), str("n")); });
        expect(number != nullptr && host_.isInteger(number) && host_.intValue(number) == round, "keyGetValue of a number");
        expect(call([&] { return api_.keyGetValueType(env(), cls(), currentUser, str(own), str("n")); }) == REG_DWORD,
               "keyGetValueType");
        call([&] { api_.keyDeleteValue(env(), cls(), currentUser, str(own), str("n"), JNI_FALSE); });
        expect(true, "keyDeleteValue");
        expect(call([&] { return api_.keyHasValue(env(), cls(), currentUser, str(own), str("n")); }) == JNI_FALSE,
               "keyHasValue after the delete");
        expect(call([&] { return api_.keyDelete(env(), cls(), currentUser, str(own), JNI_FALSE); }) == 0, "keyDelete");
        expect(call([&] { return api_.keyExists(env(), cls(), currentUser, str(own)); }) == JNI_FALSE,
               "keyExists after the delete");
    }

    void environment(int round) {
        // This thread's variable changes while the next thread reads it.
        SetEnvironmentVariableA(variable(index_).c_str(), (round % 2 == 0 ? beta(index_) : alpha(index_)).c_str());
        const int other = (index_ + 1) % threadCount;
        jstring got = call([&] { return api_.getEnvironmentVariable(env(), cls(), str(variable(other))); });
        const std::string value = got != nullptr ? host_.utf8(got) : "null";
        expect(value == alpha(other) || value == beta(other), "getEnvironmentVariable gave " + value);
    }

    void pipes(int round) {
        const std::string name = support::uniquePipe("concurrent");
        jint server = call([&] { return api_.createNamedPipe(env(), cls(), str(name), robust::pipeDuplex, 1, 4096, 4096, 1000); });
        expect(server != -1, "createNamedPipe");
        jint client = call([&] { return api_.createFile(env(), cls(), str(name), robust::readWrite); });
        expect(client != -1, "createFile");
        if (server == -1 || client == -1) {
            return;
        }
        // The client came first, so the connection returns at once.
        expect(call([&] { return api_.connectNamedPipe(env(), cls(), server); }) == 1, "connectNamedPipe");
        const std::string message = "m" + std::to_string(index_) + "-" + std::to_string(round);
        jbyteArray out = host_.byteArray(std::vector<uint8_t>(message.begin(), message.end()));
        const jint length = static_cast<jint>(message.size());
        expect(call([&] { return api_.write(env(), cls(), client, out, length); }) == length, "write to the server");
        jbyteArray in = host_.byteArray(std::vector<uint8_t>(32));
        expect(call([&] { return api_.read(env(), cls(), server, in, 32); }) == length, "read at the server");
        const std::vector<uint8_t> bytes = host_.bytes(in);
        expect(std::string(bytes.begin(), bytes.begin() + length) == message, "the message arrived whole");
        expect(call([&] { return api_.write(env(), cls(), server, in, length); }) == length, "write back");
        expect(call([&] { return api_.read(env(), cls(), client, out, length); }) == length, "read at the client");
        expect(call([&] { return api_.flushFileBuffers(env(), cls(), server); }) != 0, "flushFileBuffers");
        expect(call([&] { return api_.disconnect(env(), cls(), server); }) != 0, "disconnect");
        expect(call([&] { return api_.closeHandle(env(), cls(), client); }) != 0, "closeHandle of the client");
        expect(call([&] { return api_.closeHandle(env(), cls(), server); }) != 0, "closeHandle of the server");
    }

    void windows(int round) {
        const std::string title = "t" + std::to_string(index_) + "-" + std::to_string(round);
        jint handle = call([&] {
            return api_.createWindow(env(), cls(), str(title), str("OrviwinConcurrent"), 0, 0, index_, round, 40, 30);
        });
        expect(handle != 0 && handle != -1 && IsWindow(robust::window(handle)), "createWindow");
        char text[32] = {};
        GetWindowTextA(robust::window(handle), text, sizeof text);
        expect(title == text, "the window's title");
        expect(call([&] { return api_.showWindow(env(), cls(), handle, SW_HIDE); }) == JNI_FALSE,
               "showWindow of a hidden window");
        call([&] { api_.destroyWindow(env(), cls(), handle); });
        expect(!IsWindow(robust::window(handle)), "destroyWindow");
    }

    void session() {
        expect(call([&] { return api_.isTerminalServer(env(), cls()); }) == JNI_FALSE, "isTerminalServer");
        const jlong first = call([&] { return api_.getSessionId(env(), cls()); });
        expect(first >= 0 && call([&] { return api_.getSessionId(env(), cls()); }) == first, "getSessionId steady");
        call([&] { return api_.getClientName(env(), cls()); });
        expect(true, "getClientName");
    }

    void shortcut(int round) {
        const std::string file = links_ + "s" + std::to_string(index_) + "-" + std::to_string(round) + ".lnk";
        call([&] {
            return api_.winCreateShortcut(env(), cls(), str("C:\\windows\\notepad.exe"), str("-x"), str(file), str("d"),
                                        str("C:\\"), SW_SHOWNORMAL);
        });
        expect(robust::fileExists(file), "winCreateShortcut wrote " + file);
        DeleteFileA(file.c_str());
    }

    const int index_;
    const std::string shared_;
    const std::string links_;
    const robust::Natives& api_ = robust::natives();
    jnihost::Env host_; // the Worker is made on its own thread, and so is this
    std::vector<std::string> problems_;
    int calls_ = 0;
};

TEST(Concurrency, SixteenThreadsCallEveryFamilyAtOnce) {
    robust::natives();
    robust::ScratchKey shared;
    const std::string links = robust::freshDirectory("concurrent");
    for (int i = 0; i < threadCount; ++i) {
        SetEnvironmentVariableA(variable(i).c_str(), alpha(i).c_str());
    }
    // The threads' window class is registered before they start: Wine lets a
    // registration of a class that another thread is registering fail before
    // the class can be found (CreateWindowExA then fails with 1411, with or
    // without the library), where Windows registers a class at once.
    {
        jnihost::Env host;
        const robust::Natives& api = robust::natives();
        jint first = host.call([&] {
            return api.createWindow(host.env(), host.declaringClass(), host.string(std::string("first")),
                                  host.string(std::string("OrviwinConcurrent")), 0, 0, 0, 0, 40, 30);
        });
        ASSERT_NE(first, 0);
        DestroyWindow(robust::window(first));
    }
    std::vector<std::unique_ptr<Worker>> workers(threadCount);
    std::vector<std::thread> threads;
    std::atomic<int> ready{0};
    std::atomic<int> halfway{0};
    std::atomic<int> finished{0};
    for (int i = 0; i < threadCount; ++i) {
        threads.emplace_back([&, i] {
            // The Env belongs to the thread that makes it.
            workers[i] = std::make_unique<Worker>(i, shared.path(), links);
            waitForAll(ready);
            workers[i]->run(halfway, finished);
        });
    }
    for (std::thread& t : threads) {
        t.join();
    }
    int calls = 0;
    for (const auto& w : workers) {
        EXPECT_TRUE(w->problems().empty()) << support::joined(w->problems());
        calls += w->calls();
    }
    std::printf("%d calls on %d threads\n", calls, threadCount);
    RemoveDirectoryA(links.c_str());
}

} // namespace
