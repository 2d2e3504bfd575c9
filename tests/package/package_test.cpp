// The Debian package as a sysop gets it: built from this build by
// tools/build-deb.sh, checked by lintian, installed with dpkg into a scratch
// root in a temporary directory. From there the installed install tool lists
// the add-on in a demo host, the line it wrote starts the installed add-on
// for a whole visit with the caller on pipes, and the install tool takes the
// add-on out again. Also the layout `make install` gives under a prefix, and
// the manual pages. Without dpkg-dev, lintian or a man-page checker the tests
// that need them skip and say why.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/e2e_support.h"
#include "tests/support/state_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace e2e;

const std::string source_dir = QUILLANE_SOURCE_DIR;
const std::string build_dir = QUILLANE_BUILD_DIR;

struct command_result {
    int status = -1;      // exit status, 128 + signal when killed
    std::string output;   // standard output and standard error together
};

// dpkg looks for ldconfig and start-stop-daemon on the PATH, which a user's
// PATH may lack.
std::string tool_path() {
    const char* path = std::getenv("PATH");
    return std::string(path ? path : "/usr/bin:/bin") + ":/usr/sbin:/sbin";
}

// Runs `argv` with standard input from /dev/null and waits for it.
command_result run(const std::vector<std::string>& argv,
                   const std::vector<std::pair<std::string, std::string>>& env = {}) {
    command_result result;
    int out[2];
    if (::pipe(out) != 0) return result;
    pid_t pid = ::fork();
    if (pid < 0) return result;
    if (pid == 0) {
        int null_in = ::open("/dev/null", O_RDONLY);
        ::dup2(null_in, 0);
        ::dup2(out[1], 1);
        ::dup2(out[1], 2);
        for (int fd = 3; fd < 256; ++fd) ::close(fd);
        ::setenv("PATH", tool_path().c_str(), 1);
        for (const auto& [name, value] : env) ::setenv(name.c_str(), value.c_str(), 1);
        std::vector<char*> args;
        std::vector<std::string> copies = argv;
        for (std::string& a : copies) args.push_back(a.data());
        args.push_back(nullptr);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    ::close(out[1]);
    char buffer[4096];
    for (;;) {
        ssize_t got = ::read(out[0], buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        result.output.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(out[0]);
    int raw = 0;
    while (::waitpid(pid, &raw, 0) < 0 && errno == EINTR) {
    }
    result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
    return result;
}

bool have_tool(const std::string& name) {
    std::stringstream dirs(tool_path());
    std::string dir;
    while (std::getline(dirs, dir, ':'))
        if (!dir.empty() && ::access((dir + "/" + name).c_str(), X_OK) == 0) return true;
    return false;
}

// The first tool of `tools` that is missing, or "".
std::string missing_tool(const std::vector<std::string>& tools) {
    for (const std::string& t : tools)
        if (!have_tool(t)) return t;
    return "";
}

// The package version from the changelog, and its upstream part (before the
// Debian revision), which is the version the programs show.
std::string package_version() {
    command_result r =
        run({"dpkg-parsechangelog", "-l" + source_dir + "/packaging/debian/changelog", "-SVersion"});
    std::string v = r.output;
    while (!v.empty() && v.back() == '\n') v.pop_back();
    return r.status == 0 ? v : "";
}
std::string upstream_version() {
    std::string v = package_version();
    return v.substr(0, v.rfind('-'));
}

const std::vector<std::string> packaging_tools = {"dpkg", "dpkg-deb", "dpkg-shlibdeps", "dpkg-gencontrol",
                                                  "dpkg-parsechangelog", "strip", "gzip"};

std::string trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::stringstream in(text);
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}

// The build's install rules run into `destdir` + `prefix`. The install step
// writes its manifest into the build directory; a real install's manifest
// there is put back as it was.
command_result install_tree(const std::string& prefix, const std::string& destdir = "") {
    const std::string manifest = build_dir + "/install_manifest.txt";
    const std::string saved = read_bytes(manifest);
    const bool existed = fs::exists(manifest);
    std::vector<std::pair<std::string, std::string>> env;
    if (!destdir.empty()) env.emplace_back("DESTDIR", destdir);
    command_result r = run({"cmake", "--install", build_dir, "--prefix", prefix}, env);
    std::error_code ignored;
    if (existed) write_bytes(manifest, saved);
    else fs::remove(manifest, ignored);
    return r;
}

// One path of the installed tree, relative to the prefix.
enum class kind { program, link, page, text };
struct layout_entry {
    std::string path;
    kind what;
    std::string link_to;   // link: the path it resolves to, relative to the prefix
};

// The layout under any prefix; the package's prefix is usr/.
std::vector<layout_entry> expected_layout() {
    std::vector<layout_entry> entries = {
        {"lib/quillane/QUILLANE.EXE", kind::program, ""},
        {"lib/quillane/setup", kind::link, "bin/quillane-setup"},
        {"bin/quillane-setup", kind::program, ""},
        {"games/quillane", kind::link, "lib/quillane/QUILLANE.EXE"},
        {"share/man/man6/quillane.6", kind::page, ""},
        {"share/man/man8/quillane-setup.8", kind::page, ""},
        {"bin/quillane-console", kind::program, ""},
        {"share/man/man8/quillane-console.8", kind::page, ""},
        {"share/doc/quillane/README.md", kind::text, ""},
    };
    return entries;
}

// Checks the layout under `prefix`; manual pages carry `page_suffix`.
void expect_layout(const std::string& prefix, const std::string& page_suffix) {
    for (const layout_entry& e : expected_layout()) {
        std::string path = prefix + e.path + (e.what == kind::page ? page_suffix : "");
        struct stat st{};
        ASSERT_EQ(::lstat(path.c_str(), &st), 0) << path << " is missing";
        if (e.what == kind::link) {
            ASSERT_TRUE(S_ISLNK(st.st_mode)) << path << " is not a link";
            EXPECT_NE(fs::read_symlink(path).string().front(), '/') << path << ": an absolute link";
            EXPECT_EQ(fs::canonical(path), fs::canonical(prefix + e.link_to)) << path;
        } else {
            ASSERT_TRUE(S_ISREG(st.st_mode)) << path << " is not a file";
            bool executable = (st.st_mode & 0111) == 0111;
            EXPECT_EQ(executable, e.what == kind::program) << path << std::oct << " mode " << st.st_mode;
        }
    }
    // Nothing on the PATH has a name as plain as "setup": every program there is quillane-something.
    for (const char* dir : {"bin", "games", "sbin"}) {
        if (!fs::exists(prefix + dir)) continue;
        for (const auto& entry : fs::directory_iterator(prefix + dir)) {
            std::string name = entry.path().filename().string();
            EXPECT_EQ(name.rfind("quillane", 0), 0u) << dir << "/" << name << " on the PATH";
        }
    }
}

// The package built from this build, and a scratch root to install it in,
// both in a temporary directory of their own.
struct package_build {
    temp_dir scratch;
    std::string deb;
    std::string root;   // the scratch root, with its final "/"

    // Why the package cannot be built here, or "".
    static std::string reason_to_skip() {
        std::string missing = missing_tool(packaging_tools);
        if (missing.empty()) return "";
        return missing + " is missing: tools/install-deps.sh installs dpkg-dev as root";
    }

    void build() {
        ASSERT_FALSE(scratch.path.empty());
        ASSERT_TRUE(fs::create_directory(scratch.path + "out"));
        command_result built =
            run({"sh", source_dir + "/tools/build-deb.sh", build_dir, scratch.path + "out"}, tool_env());
        ASSERT_EQ(built.status, 0) << built.output;
        deb = trimmed(lines_of(built.output).back());
        ASSERT_TRUE(fs::is_regular_file(deb)) << built.output;
        root = scratch.path + "root/";
    }

    // dpkg on the scratch root; the system's libraries serve the programs, so
    // the root's empty database need not hold them.
    command_result dpkg(const std::vector<std::string>& action) {
        // The scripts run outside the scratch root (which has no shell), told
        // where it is by DPKG_ROOT.
        std::vector<std::string> argv = {"dpkg", "--root=" + root, "--log=" + root + "var/log/dpkg.log",
                                         "--force-depends", "--force-script-chrootless"};
        if (::geteuid() != 0) argv.push_back("--force-not-root");
        argv.insert(argv.end(), action.begin(), action.end());
        return run(argv, tool_env());
    }

    void install() {
        for (const char* dir : {"var/lib/dpkg/updates", "var/lib/dpkg/info", "var/log"})
            ASSERT_TRUE(fs::create_directories(root + dir));
        write_bytes(root + "var/lib/dpkg/status", "");
        command_result installed = dpkg({"-i", deb});
        ASSERT_EQ(installed.status, 0) << installed.output;
    }

    // Home and temporary directory for the tools: lintian leaves files in
    // its temporary directory, which is then this one's.
    std::vector<std::pair<std::string, std::string>> tool_env() const {
        return {{"HOME", scratch.path}, {"TMPDIR", scratch.path}};
    }

    std::string field(const std::string& name) {
        command_result r = run({"dpkg-deb", "-f", deb, name});
        return r.status == 0 ? trimmed(r.output) : "";
    }
};

struct package_test : ::testing::Test {
    package_build pkg;
    void SetUp() override {
        std::string reason = package_build::reason_to_skip();
        if (!reason.empty()) GTEST_SKIP() << reason;
        pkg.build();
    }
};

TEST_F(package_test, control_fields_name_the_package_and_its_libraries) {
    std::string version = package_version();
    std::string arch = trimmed(run({"dpkg", "--print-architecture"}).output);
    ASSERT_FALSE(version.empty());
    EXPECT_EQ(fs::path(pkg.deb).filename().string(), "quillane_" + version + "_" + arch + ".deb");

    struct row {
        const char* field;
        std::string holds;   // the value contains this
    } rows[] = {
        {"Package", "quillane"},
        {"Version", version},
        {"Architecture", arch},
        {"Section", "games"},
        {"Priority", "optional"},
        {"Maintainer", "@"},
        // Worked out from the programs: they link the C library and ncursesw.
        {"Depends", "libc6 (>= "},
        {"Depends", "libncursesw6"},
        {"Description", "Krazium BBS door game\n"},
        {"Installed-Size", ""},
    };
    for (const row& r : rows) {
        std::string value = pkg.field(r.field);
        EXPECT_FALSE(value.empty()) << r.field << " missing";
        EXPECT_NE(value.find(r.holds), std::string::npos) << r.field << ": " << value;
    }
    EXPECT_EQ(pkg.field("Package"), "quillane");
    EXPECT_EQ(pkg.field("Version"), version);
    // A description of its own beyond the summary line.
    EXPECT_GE(lines_of(pkg.field("Description")).size(), 5u);

    // Only the scripts of removal: the one that names the hosts still
    // listed and the one that forgets their record on purge. Installing runs
    // no code at all.
    command_result control = run({"dpkg-deb", "--ctrl-tarfile", pkg.deb});
    ASSERT_EQ(control.status, 0);
    std::string listing = run({"sh", "-c", "dpkg-deb --ctrl-tarfile \"$0\" | tar -t | LC_ALL=C sort", pkg.deb}).output;
    EXPECT_EQ(listing, "./\n./control\n./md5sums\n./postrm\n./prerm\n");
}

TEST_F(package_test, lintian_finds_no_error_and_no_warning_without_a_reason) {
    if (!have_tool("lintian")) GTEST_SKIP() << "lintian is missing: tools/install-deps.sh installs it as root";
    command_result checked = run({"lintian", "--no-cfg", "--display-level", ">=warning", pkg.deb},
                                 pkg.tool_env());
    std::vector<std::string> tags;
    for (const std::string& line : lines_of(checked.output))
        if (line.rfind("E: ", 0) == 0 || line.rfind("W: ", 0) == 0) tags.push_back(line);
    EXPECT_TRUE(tags.empty()) << checked.output;
    EXPECT_EQ(checked.status, 0) << checked.output;
    // Every override is there for a reason, so each one must still be used.
    command_result shown =
        run({"lintian", "--no-cfg", "--show-overrides", "-I", pkg.deb}, pkg.tool_env());
    for (const std::string& line : lines_of(read_bytes(source_dir + "/packaging/debian/lintian-overrides"))) {
        if (line.empty() || line[0] == '#') continue;
        EXPECT_NE(shown.output.find("O: " + line), std::string::npos) << "unused override: " << line;
    }
}

TEST_F(package_test, installs_the_programs_pages_and_documents) {
    pkg.install();
    if (HasFatalFailure()) return;
    expect_layout(pkg.root + "usr/", ".gz");
    std::string doc = pkg.root + "usr/share/doc/quillane/";
    // The README is the sysop's: installing, registering, connecting
    // callers, watching nodes; nothing of the build.
    const std::string readme = read_bytes(doc + "README.md");
    for (const char* holds : {"quillane-setup --install", "quillane-setup --uninstall-all", "quillane-console",
                              "/usr/games/quillane", "MODEM.CFG", "apt remove"})
        EXPECT_NE(readme.find(holds), std::string::npos) << holds;
    for (const std::string& line : lines_of(readme)) {
        EXPECT_EQ(line.find("make "), std::string::npos) << line;
        EXPECT_EQ(line.find("build/"), std::string::npos) << line;
        EXPECT_EQ(line.find("cmake"), std::string::npos) << line;
    }
    // The programs give the package's version.
    for (const auto& [program, name] : {std::pair<std::string, std::string>{"usr/bin/quillane-setup", "quillane-setup"},
                                        {"usr/lib/quillane/QUILLANE.EXE", "quillane"}}) {
        command_result version = run({pkg.root + program, "--version"});
        EXPECT_EQ(version.status, 0) << program;
        EXPECT_EQ(version.output, name + " " + upstream_version() + "\n") << program;
    }
    // The add-on's page names the add-on by the path it is installed under.
    command_result page = run({"gzip", "-dc", pkg.root + "usr/share/man/man6/quillane.6.gz"});
    for (const std::string& line : lines_of(page.output))
        if (line.rfind(".B ", 0) == 0 && line.find("quillane N") != std::string::npos) {
            EXPECT_NE(line.find("/usr/games/quillane"), std::string::npos) << line;
        }
    EXPECT_EQ(read_bytes(doc + "copyright").rfind(
                  "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n", 0),
              0u);
    command_result changelog = run({"gzip", "-dc", doc + "changelog.Debian.gz"});
    EXPECT_EQ(changelog.output, read_bytes(source_dir + "/packaging/debian/changelog"));
}

// The words of a page's .TH line (name, section, date, source, manual), a
// quoted one whole.
std::vector<std::string> title_words(const std::string& page) {
    for (const std::string& line : lines_of(page)) {
        if (line.rfind(".TH ", 0) != 0) continue;
        std::vector<std::string> words;
        std::stringstream in(line.substr(4));
        std::string word;
        while (in >> std::quoted(word)) words.push_back(word);
        return words;
    }
    return {};
}

TEST_F(package_test, manual_pages_render_without_warnings) {
    bool mandoc = have_tool("mandoc"), groff = have_tool("groff");
    if (!mandoc && !groff) GTEST_SKIP() << "neither mandoc nor groff: tools/install-deps.sh installs mandoc as root";
    pkg.install();
    if (HasFatalFailure()) return;
    int pages = 0;
    for (const layout_entry& e : expected_layout()) {
        if (e.what != kind::page) continue;
        ++pages;
        std::string page = pkg.scratch.path + fs::path(e.path).filename().string();
        command_result unpacked = run({"gzip", "-dc", pkg.root + "usr/" + e.path + ".gz"});
        ASSERT_EQ(unpacked.status, 0) << e.path;
        write_bytes(page, unpacked.output);
        // The title gives the section of the page's directory and the
        // version of the programs.
        std::vector<std::string> title = title_words(unpacked.output);
        ASSERT_EQ(title.size(), 5u) << e.path;
        EXPECT_EQ(title[1], e.path.substr(e.path.size() - 1)) << e.path;
        EXPECT_EQ(title[3], "quillane " + upstream_version()) << e.path;
        if (mandoc) {
            command_result lint = run({"mandoc", "-Tlint", page});
            EXPECT_EQ(lint.output, "") << e.path;
            EXPECT_EQ(lint.status, 0) << e.path;
        }
        if (groff) {
            command_result lint = run({"groff", "-ww", "-z", "-man", page});
            EXPECT_EQ(lint.output, "") << e.path;
            EXPECT_EQ(lint.status, 0) << e.path;
        }
    }
    EXPECT_EQ(pages, 3);
}

// The package installed, and a demo host whose caller is on pipes (port 1,
// driver mode 1), as a door started by a BBS package.
struct installed_host : door_host {
    package_build pkg;

    void SetUp() override {
        std::string reason = package_build::reason_to_skip();
        if (!reason.empty()) GTEST_SKIP() << reason;
        door_host::SetUp();
        if (HasFatalFailure()) return;
        pkg.build();
        if (HasFatalFailure()) return;
        pkg.install();
    }

    // The installed programs keep their record of hosts in the scratch
    // root, where the package's scripts look for it.
    command_result installed(const std::string& program, const std::vector<std::string>& args) {
        std::vector<std::string> argv = {pkg.root + program};
        argv.insert(argv.end(), args.begin(), args.end());
        return run(argv, {{"QUILLANE_STATE_DIR", pkg.root + "var/lib/quillane/"}});
    }
};

TEST_F(installed_host, lists_the_addon_starts_a_visit_and_takes_it_out) {
    const std::string addon_dir = pkg.root + "usr/lib/quillane/";
    const std::string list = dir.path + "IGM.DAT";
    const std::string before = "Dungeon\r\n/doors/dun/DUN N*\r\n";
    write_bytes(list, before);

    command_result listed = installed("usr/bin/quillane-setup", {"--install", dir.path, addon_dir});
    ASSERT_EQ(listed.status, 0) << listed.output;
    EXPECT_NE(listed.output.find("-- Quillane IGM is now installed. --"), std::string::npos) << listed.output;

    // The host starts what the line says, with the node number for "N*".
    std::vector<std::string> lines = lines_of(read_bytes(list));
    ASSERT_EQ(lines.size(), 4u);
    ASSERT_EQ(lines[3], addon_dir + "QUILLANE.EXE N*\r");
    line.program = lines[3].substr(0, lines[3].find(" N*"));
    ASSERT_TRUE(fs::is_regular_file(line.program)) << line.program;

    ASSERT_TRUE(line.start(dir.path, line_kind::pipes));
    reach_hall("\r\n");
    if (HasFatalFailure()) return;
    EXPECT_EQ(in_area_mark(), '+');
    // The package carries the version the program greets with.
    EXPECT_NE(line.transcript.find("Version " + upstream_version()), std::string::npos) << line.transcript;
    // The installed viewer finds the node the installed add-on serves.
    command_result nodes = installed("usr/bin/quillane-console", {"--list", dir.path});
    EXPECT_EQ(nodes.status, 0) << nodes.output;
    EXPECT_EQ(lines_of(nodes.output).size(), 1u) << nodes.output;
    for (const char* shown : {"node 0", "Sam Sysop"})
        EXPECT_NE(nodes.output.find(shown), std::string::npos) << shown << " not in: " << nodes.output;
    walk_west_back_and_leave();
    if (HasFatalFailure()) return;
    EXPECT_TRUE(line.exited_with_zero()) << line.transcript;
    expect_record_saved_and_left();
    EXPECT_NE(time_left(), original_time_left) << "the time left was not written back";
    command_result ended = installed("usr/bin/quillane-console", {"--list", dir.path});
    EXPECT_EQ(ended.output, "") << "a node that ended is still listed";

    command_result taken = installed("usr/bin/quillane-setup", {"--uninstall", dir.path});
    EXPECT_EQ(taken.status, 0) << taken.output;
    EXPECT_NE(taken.output.find("-- Quillane IGM is now un-installed. --"), std::string::npos) << taken.output;
    EXPECT_EQ(read_bytes(list), before);
}

// Every file of a directory tree with its bytes.
std::map<std::string, std::string> snapshot(const std::string& dir) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(dir))
        if (entry.is_regular_file()) files[entry.path().string()] = read_bytes(entry.path().string());
    return files;
}

TEST_F(installed_host, removing_the_package_leaves_a_listed_host_alone) {
    // The add-on directory's own `setup` is the same program.
    command_result listed =
        installed("usr/lib/quillane/setup", {"--install", dir.path, pkg.root + "usr/lib/quillane/"});
    ASSERT_EQ(listed.status, 0) << listed.output;
    auto before = snapshot(dir.path);
    ASSERT_NE(before[dir.path + "IGM.DAT"].find("QUILLANE.EXE N*"), std::string::npos);

    // A second host, installed and taken out again: no longer named.
    temp_dir gone_host("quillane-gone");
    ASSERT_FALSE(gone_host.path.empty());
    ASSERT_EQ(installed("usr/bin/quillane-setup", {"--install", gone_host.path, pkg.root + "usr/lib/quillane/"}).status, 0);
    ASSERT_EQ(installed("usr/bin/quillane-setup", {"--uninstall", gone_host.path}).status, 0);
    EXPECT_EQ(read_bytes(pkg.root + "var/lib/quillane/hosts"), dir.path + "\n");

    command_result removed = pkg.dpkg({"--remove", "quillane"});
    ASSERT_EQ(removed.status, 0) << removed.output;
    EXPECT_FALSE(fs::exists(pkg.root + "usr/lib/quillane/QUILLANE.EXE"));
    EXPECT_FALSE(fs::exists(pkg.root + "usr/bin/quillane-setup"));
    EXPECT_EQ(snapshot(dir.path), before);
    // The removal named the host still listed, with the command for it.
    EXPECT_NE(removed.output.find("quillane:     quillane-setup --uninstall '" + dir.path + "'\n"), std::string::npos)
        << removed.output;
    EXPECT_NE(removed.output.find("quillane-setup --uninstall-all"), std::string::npos) << removed.output;
    EXPECT_EQ(removed.output.find(gone_host.path), std::string::npos) << removed.output;
    // Purging forgets the record.
    command_result purged = pkg.dpkg({"--purge", "quillane"});
    ASSERT_EQ(purged.status, 0) << purged.output;
    EXPECT_FALSE(fs::exists(pkg.root + "var/lib/quillane"));
    EXPECT_EQ(snapshot(dir.path), before);
}

// The removal script on its own, as dpkg runs it: silent when no host is
// recorded and on an upgrade; a directory with a quote in it is one word.
TEST_F(package_test, the_removal_script_names_recorded_hosts) {
    temp_dir root("quillane-prerm");
    ASSERT_FALSE(root.path.empty());
    ASSERT_TRUE(fs::create_directories(root.path + "var/lib/quillane"));
    command_result extracted = run({"dpkg-deb", "-e", pkg.deb, root.path + "control"});
    ASSERT_EQ(extracted.status, 0) << extracted.output;
    const std::string prerm = root.path + "control/prerm";
    auto run_prerm = [&](const std::string& action) {
        return run({"sh", prerm, action}, {{"DPKG_ROOT", root.root()}});
    };
    command_result nothing = run_prerm("remove");
    EXPECT_EQ(nothing.status, 0);
    EXPECT_EQ(nothing.output, "");
    write_bytes(root.path + "var/lib/quillane/hosts", "/home/bbs/krazium/\n/srv/o'brien/\n");
    command_result named = run_prerm("remove");
    EXPECT_EQ(named.status, 0);
    EXPECT_NE(named.output.find("quillane:     quillane-setup --uninstall '/home/bbs/krazium/'\n"), std::string::npos)
        << named.output;
    EXPECT_NE(named.output.find("quillane:     quillane-setup --uninstall '/srv/o'\\''brien/'\n"), std::string::npos)
        << named.output;
    command_result upgrading = run_prerm("upgrade");
    EXPECT_EQ(upgrading.status, 0);
    EXPECT_EQ(upgrading.output, "");
}

// `make install PREFIX=...` gives the package's layout under the prefix.
TEST(make_install, lays_out_the_package_names_under_a_prefix) {
    temp_dir scratch;
    ASSERT_FALSE(scratch.path.empty());
    std::string prefix = scratch.path + "opt/quillane/";
    command_result installed = install_tree(prefix);
    ASSERT_EQ(installed.status, 0) << installed.output;
    expect_layout(prefix, "");

    // The same tree moved by DESTDIR, as a packager stages it.
    command_result staged = install_tree("/opt/quillane", scratch.path + "stage");
    ASSERT_EQ(staged.status, 0) << staged.output;
    expect_layout(scratch.path + "stage/opt/quillane/", "");
}

}  // namespace
