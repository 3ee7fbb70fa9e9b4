// How the tool writes files: private keys readable by their owner alone whatever the
// umask, outputs built under a temporary name that no planted link or file can
// redirect, and nothing left behind by a signal or by an input that changes size
// while it is read.
#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <set>

#include <gtest/gtest.h>

#include "support/command.hpp"
#include "support/emulation.hpp"

namespace {

using pelmo::test::pelmo_tool;
using pelmo::test::pelmo_tool_argv;
using pelmo::test::Process;
using pelmo::test::q;
using pelmo::test::run_command;
using pelmo::test::TempDir;

const std::string kKey = "0123456789abcdeffedcba9876543210";
constexpr off_t kGiB = off_t{1} << 30;

// The permission bits of path itself (not of what a link points to), or -1.
int mode_of(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
}

bool is_regular(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool is_private_key_pem(const std::string& text) {
    return text.rfind("-----BEGIN PRIVATE KEY-----\n", 0) == 0;
}

std::set<std::string> names_in(const TempDir& d) {
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(d.path("")))
        names.insert(e.path().filename().string());
    return names;
}

bool has_temp_file(const TempDir& d) {
    for (const std::string& name : names_in(d))
        if (name.find(".pelmo-tmp-") != std::string::npos) return true;
    return false;
}

// A file of the given size that takes no room on the disk.
void make_sparse(const std::string& path, off_t size) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(::ftruncate(fd, size), 0);
    ::close(fd);
}

// Files created in a directory, and reads of the files in it, as inotify reports
// them: a test acts once the tool provably got that far, not after a guessed delay.
class DirWatch {
  public:
    explicit DirWatch(const TempDir& d) : fd_(::inotify_init1(IN_CLOEXEC)) {
        EXPECT_GE(::inotify_add_watch(fd_, d.path("").c_str(), IN_CREATE | IN_ACCESS), 0);
    }
    ~DirWatch() { ::close(fd_); }
    DirWatch(const DirWatch&) = delete;
    DirWatch& operator=(const DirWatch&) = delete;

    // Waits until done() holds, checking it after every event; false if p ends first.
    bool wait_for(Process& p, const std::function<bool()>& done) {
        for (;;) {
            if (done()) return true;
            if (!p.running()) return done();
            // The timeout only lets the loop notice that p has ended.
            pollfd pfd{fd_, POLLIN, 0};
            if (::poll(&pfd, 1, 100) <= 0) continue;
            alignas(inotify_event) char buf[4096];
            const ssize_t n = ::read(fd_, buf, sizeof buf);
            for (ssize_t at = 0; at < n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(buf + at);
                // A file in it (a name), not the directory itself being listed.
                if ((e->mask & IN_ACCESS) && e->len != 0 && !(e->mask & IN_ISDIR))
                    read_seen_ = true;
                at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
            }
        }
    }
    // Whether a file in the directory has been read.
    bool read_seen() const noexcept { return read_seen_; }

  private:
    int fd_;
    bool read_seen_ = false;
};

TEST(CliFiles, KeysAreOwnerOnlyAndOtherOutputsFollowTheUmask) {
    for (const int umask : {022, 000, 0277}) {
        SCOPED_TRACE("umask " + std::to_string(umask));
        TempDir d;
        d.write("msg", "a message");
        char u[8];
        std::snprintf(u, sizeof u, "%04o", umask);
        const int usual = 0666 & ~umask;
        const struct {
            std::string args, file;
            int mode;
        } cases[] = {
            {"sm2 keygen --out " + q(d.path("k.pem")) + " --pubout " + q(d.path("p.pem")), "k.pem",
             0600},
            {"sm2 keygen --hex --out " + q(d.path("k.hex")), "k.hex", 0600},
            {"sm2 keygen --out " + q(d.path("k2.pem")) + " --pubout " + q(d.path("p2.pem")),
             "p2.pem", usual},
            {"sm4 encrypt --mode ecb --key " + kKey + " --in " + q(d.path("msg")) + " --out " +
                 q(d.path("ct")),
             "ct", usual},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.args);
            const auto r =
                run_command("umask " + std::string(u) + " && " + pelmo_tool() + " " + c.args);
            ASSERT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(mode_of(d.path(c.file)), c.mode);
        }
        EXPECT_FALSE(has_temp_file(d));
    }
}

TEST(CliFiles, ReplacingAKeyFileLeavesItOwnerOnly) {
    for (const int before : {0644, 0600, 0666}) {
        TempDir d;
        d.write("k.pem", "an old key\n");
        ASSERT_EQ(::chmod(d.path("k.pem").c_str(), static_cast<mode_t>(before)), 0);
        const auto r =
            run_command("umask 022 && " + pelmo_tool() + " sm2 keygen --out " + q(d.path("k.pem")));
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(mode_of(d.path("k.pem")), 0600) << "was " << before;
        EXPECT_TRUE(is_private_key_pem(d.read("k.pem")));
    }
}

// Links and files planted where a careless tool would write: at the output's name,
// and at the temporary name that the tool used to derive from its process id.
TEST(CliFiles, PlantedLinksAndFilesAreNeverWrittenThrough) {
    enum Plant { kLinkAtOutput, kDanglingLinkAtOutput, kLinkAtOldTempName, kFileAtOldTempName };
    for (const Plant plant :
         {kLinkAtOutput, kDanglingLinkAtOutput, kLinkAtOldTempName, kFileAtOldTempName}) {
        SCOPED_TRACE(plant);
        TempDir d;
        d.write("victim", "the victim\n");
        ASSERT_EQ(::chmod(d.path("victim").c_str(), 0644), 0);
        const std::string out = d.path("k.pem"), victim = d.path("victim");
        const std::string link_to = plant == kLinkAtOutput           ? victim
                                    : plant == kDanglingLinkAtOutput ? d.path("absent")
                                                                     : "";
        if (!link_to.empty()) {
            ASSERT_EQ(::symlink(link_to.c_str(), out.c_str()), 0);
        }
        // The old name, planted by the tool's own process just before it starts.
        Process p(pelmo_tool_argv({"sm2", "keygen", "--out", out}), [&] {
            const std::string old_temp = out + ".pelmo-tmp-" + std::to_string(::getpid());
            if (plant == kLinkAtOldTempName && ::symlink(victim.c_str(), old_temp.c_str()) != 0)
                ::_exit(126);
            if (plant == kFileAtOldTempName) {
                const int fd = ::open(old_temp.c_str(), O_WRONLY | O_CREAT, 0666);
                if (fd < 0 || ::fchmod(fd, 0666) != 0 || ::write(fd, "planted\n", 8) != 8)
                    ::_exit(126);
                ::close(fd);
            }
        });
        const int status = p.wait();
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << p.err();
        EXPECT_EQ(d.read("victim"), "the victim\n");
        EXPECT_EQ(mode_of(victim), 0644);
        EXPECT_FALSE(std::filesystem::exists(d.path("absent")));
        EXPECT_TRUE(is_regular(out));
        EXPECT_EQ(mode_of(out), 0600);
        EXPECT_TRUE(is_private_key_pem(d.read("k.pem")));
        if (plant == kFileAtOldTempName) {
            const std::string planted = out + ".pelmo-tmp-" + std::to_string(p.pid());
            EXPECT_EQ(d.read(std::filesystem::path(planted).filename().string()), "planted\n");
            EXPECT_EQ(mode_of(planted), 0666);
        }
    }
}

// A 1 GiB encryption stopped by a signal once its temporary file exists ends by that
// signal and leaves neither the temporary file nor the output.
TEST(CliSm4, ASignalLeavesNoTemporaryFileAndNoOutput) {
    for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(sig);
        TempDir d;
        make_sparse(d.path("big"), kGiB);
        DirWatch watch(d);
        Process p(pelmo_tool_argv({"sm4", "encrypt", "--mode", "ecb", "--key", kKey, "--in",
                                   d.path("big"), "--out", d.path("out")}));
        ASSERT_TRUE(watch.wait_for(p, [&] { return has_temp_file(d); })) << p.err();
        ASSERT_EQ(::kill(p.pid(), sig), 0);
        const int status = p.wait();
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << status << p.err();
        EXPECT_EQ(names_in(d), std::set<std::string>{"big"});
    }
}

// Runs the tool on a sparse 1 GiB file "big" (IN in args; OUT is "out" beside it),
// sets the file to new_size once the tool is provably at work (its temporary output
// exists, or it has read from the file), and expects a failure with a message that
// leaves no output, whichever thread reads the file.
void expect_size_change_fails(const std::vector<std::string>& args, bool to_file, off_t new_size) {
    SCOPED_TRACE(args[0] + " " + args[1] + ", the input set to " + std::to_string(new_size));
    TempDir d;
    make_sparse(d.path("big"), kGiB);
    std::vector<std::string> argv = pelmo_tool_argv();
    for (const std::string& a : args)
        argv.push_back(a == "IN" ? d.path("big") : a == "OUT" ? d.path("out") : a);
    DirWatch watch(d);
    Process p(argv);
    ASSERT_TRUE(watch.wait_for(p, [&] { return to_file ? has_temp_file(d) : watch.read_seen(); }))
        << p.err();
    ASSERT_EQ(::truncate(d.path("big").c_str(), new_size), 0);
    const int status = p.wait();
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_NE(p.err().find(d.path("big") + ": the file changed size while being read"),
              std::string::npos)
        << p.err();
    EXPECT_EQ(names_in(d), std::set<std::string>{"big"});
}

// Read on the main thread (a file output) and on the reader thread (/dev/null).
TEST(CliSm4, AnInputThatChangesSizeIsAnError) {
    const std::vector<std::string> sm4 = {"--mode", "ecb", "--padding", "none",
                                          "--key",  kKey,  "--in",      "IN"};
    auto with = [&](std::vector<std::string> head, const std::string& out) {
        head.insert(head.end(), sm4.begin(), sm4.end());
        head.insert(head.end(), {"--out", out});
        return head;
    };
    expect_size_change_fails(with({"sm4", "encrypt"}, "OUT"), true, 0);
    expect_size_change_fails(with({"sm4", "decrypt"}, "OUT"), true, 4096);
    expect_size_change_fails(with({"sm4", "encrypt"}, "/dev/null"), false, 0);
}

// Streaming keeps memory flat whatever the size: a few chunk buffers, reused. (Not under
// an emulator or a sanitizer, whose own memory would be counted.)
TEST(CliSm4, StreamingUsesAFewBuffersWhateverTheSize) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizer's own memory (quarantine, shadow) would be counted";
#endif
    if (pelmo::test::kEmulated) GTEST_SKIP() << "the emulator's memory would be counted";
    TempDir d;
    make_sparse(d.path("big"), kGiB / 4);
    const std::string nonce = "00112233445566778899aabb";
    const std::vector<std::vector<std::string>> runs = {
        {"encrypt", "--mode", "gcm", "--nonce", nonce, "--out", "/dev/null"},
        {"encrypt", "--mode", "gcm", "--nonce", nonce, "--out", d.path("out")},
        // Not a sealed message: unverified plaintext goes to the temporary file, then away.
        {"decrypt", "--mode", "gcm", "--nonce", nonce, "--out", d.path("out")},
        {"encrypt", "--mode", "ctr", "--iv", kKey, "--out", "/dev/null"},
    };
    for (const auto& run : runs) {
        SCOPED_TRACE(run[0] + " " + run[2] + " to " + run.back());
        std::vector<std::string> argv = pelmo_tool_argv({"sm4"});
        argv.insert(argv.end(), run.begin(), run.end());
        argv.insert(argv.end(), {"--key", kKey, "--in", d.path("big")});
        Process p(argv);
        const int status = p.wait();
        ASSERT_TRUE(WIFEXITED(status)) << status;
        EXPECT_EQ(WEXITSTATUS(status), run[0] == "decrypt" ? 1 : 0) << p.err();
        EXPECT_LT(p.max_rss_kib(), 64 * 1024);
    }
}

TEST(CliSm3, AFileThatGrowsWhileHashedIsAnError) {
    expect_size_change_fails({"sm3", "IN"}, false, 2 * kGiB);
}

}  // namespace
