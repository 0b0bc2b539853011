/*
 * Runs a throwaway PostgreSQL server for tests in a folder of its own under /tmp, by calling the
 * installed command-line tools as child processes. Start() creates the cluster if needed, picks a
 * port, starts the server and then makes the login role and its database. EnableTls() and
 * ServeExtensions() need a stopped server, because they change the settings or the program it
 * starts with. The folder holds the data, settings, log, password file and certificates, and the
 * destructor removes it after stopping the server. The URL methods use the current port, so call
 * them after a start.
 */
#include "postgres_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <system_error>
#include <vector>

extern char** environ;

namespace ridgekit::testing {
namespace {

namespace fs = std::filesystem;

// The operating-system account that runs the server tools when the tests run as root, since
// PostgreSQL refuses to run as root.
constexpr char kServerUser[] = "postgres";
// The database superuser that initdb creates. Query() connects as this role through the Unix
// socket, where no password is asked.
constexpr char kSuperuser[] = "pgadmin";
// The ordinary role that owns the test databases and logs in over TCP with the random password.
constexpr char kLoginRole[] = "desk";
constexpr char kDatabase[] = "records";

// A file that cannot be opened gives an empty string.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Runs argv (no shell) with stdout and stderr in a temporary file; returns
// the exit status (-1 when it could not be started) and the output.
int Run(const std::vector<std::string>& argv, std::string* output) {
  // mkstemp() fills in the X's, so this must be a writable array. A file, unlike a pipe, does not
  // fill up and block the child, so Run() can wait first and read the output afterwards.
  char outputPath[] = "/tmp/ridgekit-pg-output-XXXXXX";
  const int outputFd = mkstemp(outputPath);
  if (outputFd < 0) {
    if (output) *output = "cannot make a temporary file";
    return -1;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // A tool that reads standard input meets end of file instead of waiting for a person.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, outputFd, 1);
  posix_spawn_file_actions_adddup2(&actions, outputFd, 2);
  posix_spawn_file_actions_addclose(&actions, outputFd);
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  pid_t child = 0;
  // Bare names such as "runuser" and "openssl" are looked up in PATH; a name with a slash is used
  // as it stands.
  const int spawned = posix_spawnp(&child, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(outputFd);
  int status = -1;
  if (spawned == 0) {
    int raw = 0;
    while (waitpid(child, &raw, 0) < 0 && errno == EINTR) {
    }
    // A child ended by a signal gets the shell's convention, 128 plus the signal: SIGKILL (9)
    // gives 137, which no caller takes for success.
    status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
  }
  if (output) {
    *output = spawned == 0 ? ReadFile(outputPath) : "cannot start " + argv[0];
  }
  unlink(outputPath);
  return status;
}

// The bin folder of the newest installed server, or $RIDGEKIT_POSTGRES_BIN.
std::string FindBinDir() {
  // A variable that is set but empty counts as not set.
  if (const char* chosen = std::getenv("RIDGEKIT_POSTGRES_BIN"); chosen && *chosen) return chosen;
  std::string best;
  int bestVersion = -1;
  std::error_code ec;
  for (const fs::directory_entry& entry : fs::directory_iterator("/usr/lib/postgresql", ec)) {
    const fs::path bin = entry.path() / "bin";
    // A folder without both programs, such as one left by a client-only installation, is passed
    // over.
    if (!fs::exists(bin / "initdb", ec) || !fs::exists(bin / "pg_ctl", ec)) continue;
    // Compared as numbers, so 16 beats 9, which it would not as text. A name that does not start
    // with digits counts as 0.
    const int version = std::atoi(entry.path().filename().c_str());
    if (version > bestVersion) {
      bestVersion = version;
      best = bin.string();
    }
  }
  // Empty when nothing was found; Initialise() turns that into an error message.
  return best;
}

// Binding to port 0 makes the kernel choose a free port, and getsockname() tells which. The socket
// is closed before returning, so the port is not reserved. Returns 0 on failure.
int FreePort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return 0;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  socklen_t length = sizeof address;
  int port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    port = ntohs(address.sin_port);
  }
  close(fd);
  return port;
}

std::string RandomPassword() {
  std::random_device device;
  std::string password;
  // Hexadecimal digits need no escaping in the SQL text, the URL or the colon-separated password
  // file that the password goes into.
  constexpr char kDigits[] = "0123456789abcdef";
  for (int i = 0; i < 24; ++i) password += kDigits[device() % 16];
  return password;
}

// A test that was killed (a timeout, a crash) cannot stop its server. Each
// server's folder names the process that started it; a server whose process
// has gone is stopped and its folder removed by the next test that starts one.
constexpr char kOwnerFile[] = "owner";

// `serverTool` is the command prefix ending in the bin folder, so that the tool's name can be
// appended to its last element.
void StopServersOfEndedTests(const std::vector<std::string>& serverTool) {
  std::error_code ec;
  for (const fs::directory_entry& entry : fs::directory_iterator("/tmp", ec)) {
    if (entry.path().filename().string().rfind("ridgekit-pg-", 0) != 0) continue;
    // Run()'s output files share the name prefix; being plain files, they are skipped here.
    if (!entry.is_directory(ec)) continue;
    std::ifstream ownerFile(entry.path() / kOwnerFile);
    long owner = 0;
    // A folder without a readable owner is left alone, as another test may have just made it. Zero
    // and negative numbers are refused because kill() would take them for process groups.
    if (!(ownerFile >> owner) || owner <= 0) continue;
    // Signal 0 only asks whether the process exists. A refusal for lack of permission means that
    // it does, so only ESRCH counts as gone.
    if (kill(static_cast<pid_t>(owner), 0) == 0 || errno != ESRCH) continue;
    std::vector<std::string> argv = serverTool;
    argv.back() += "/pg_ctl";
    // The data is about to be deleted, so an immediate stop without a final checkpoint is enough.
    // The result is ignored: the server may already be down.
    argv.insert(argv.end(), {"-D", (entry.path() / "data").string(), "-m", "immediate", "-w", "stop"});
    Run(argv, nullptr);
    fs::remove_all(entry.path(), ec);
  }
}

// openssl with these arguments in `folder`; its output in *error on failure.
bool RunOpenssl(const std::string& folder, const std::vector<std::string>& arguments,
                std::string* error) {
  std::vector<std::string> argv = {"openssl"};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  // "@/ca.key" with the folder /tmp/x/tls becomes "/tmp/x/tls/ca.key"; other arguments, such as
  // "/CN=...", stay as they are.
  for (std::string& arg : argv) {
    if (arg.rfind("@/", 0) == 0) arg = folder + arg.substr(1);
  }
  std::string output;
  if (Run(argv, &output) == 0) return true;
  *error = "openssl " + arguments[0] + " failed: " + output;
  return false;
}

// Elliptic-curve keys: made in milliseconds.
const std::vector<std::string> kNewKey = {"-newkey", "ec", "-pkeyopt",
                                          "ec_paramgen_curve:prime256v1", "-nodes"};

}  // namespace

// Leaves ca.key and ca.crt in `folder`, the names EnableTls() signs with. The certificate is
// self-signed and lasts two days. A folder that cannot be made shows up as an openssl failure.
bool MakeTlsAuthority(const std::string& folder, std::string* error) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  std::vector<std::string> arguments = {"req", "-x509"};
  arguments.insert(arguments.end(), kNewKey.begin(), kNewKey.end());
  arguments.insert(arguments.end(),
                   {"-keyout", "@/ca.key", "-out", "@/ca.crt", "-days", "2", "-subj",
                    "/CN=ridgekit test authority", "-addext",
                    "basicConstraints=critical,CA:TRUE", "-addext",
                    "keyUsage=critical,keyCertSign,cRLSign"});
  return RunOpenssl(folder, arguments, error);
}

// A missing installation is no error yet; Initialise() reports it.
PostgresServer::PostgresServer() : binDir_(FindBinDir()), asRoot_(geteuid() == 0) {}

// The server is stopped before its folder goes. An empty root_ means that no folder was ever made.
PostgresServer::~PostgresServer() {
  std::string ignored;
  if (running_) Stop(&ignored);
  if (!root_.empty()) {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
}

bool PostgresServer::RunServerTool(const std::string& tool,
                                   const std::initializer_list<std::string>& args,
                                   std::string* output) const {
  std::vector<std::string> argv;
  // The "--" ends runuser's own options, so that the tool's options reach the tool.
  if (asRoot_) argv = {"runuser", "-u", kServerUser, "--"};
  argv.push_back(binDir_ + "/" + tool);
  argv.insert(argv.end(), args);
  return Run(argv, output) == 0;
}

bool PostgresServer::Initialise(std::string* error) {
  if (binDir_.empty()) {
    *error = "no PostgreSQL server is installed (no /usr/lib/postgresql/*/bin/initdb)";
    return false;
  }
  std::vector<std::string> serverTool;
  if (asRoot_) serverTool = {"runuser", "-u", kServerUser, "--"};
  serverTool.push_back(binDir_);
  StopServersOfEndedTests(serverTool);
  char rootTemplate[] = "/tmp/ridgekit-pg-XXXXXX";
  if (!mkdtemp(rootTemplate)) {
    *error = "cannot make a temporary folder for the server";
    return false;
  }
  // Set as soon as the folder exists, so the destructor removes it even when a later step fails.
  root_ = rootTemplate;
  // The temporary stream closes at the end of the statement, so the process number is on disk
  // before the slow steps begin.
  std::ofstream(root_ + "/" + kOwnerFile) << getpid() << "\n";
  dataDir_ = root_ + "/data";
  logFile_ = root_ + "/server.log";
  passwordFile_ = root_ + "/pgpass";
  if (asRoot_) {
    const passwd* user = getpwnam(kServerUser);
    if (!user) {
      *error = "running as root, the server needs the unprivileged user \"postgres\"";
      return false;
    }
    // mkdtemp() opens the folder to its owner alone, so without this the server's account could
    // not create its data in it.
    if (chown(root_.c_str(), user->pw_uid, user->pw_gid) != 0) {
      *error = "cannot hand the server's folder to the user \"postgres\"";
      return false;
    }
  }
  std::string output;
  // Query() relies on the trust rule for local sockets. TCP clients must prove the password with
  // SCRAM.
  if (!RunServerTool("initdb", {"-D", dataDir_, "-U", kSuperuser, "-E", "UTF8", "--no-locale",
                                "--auth-local=trust", "--auth-host=scram-sha-256"},
                     &output)) {
    *error = "initdb failed: " + output;
    return false;
  }
  // A throwaway server: no durability needed, every commit fast.
  std::ofstream config(dataDir_ + "/postgresql.conf", std::ios::app);
  // When a setting is repeated the server takes the last one, so appended lines override what
  // initdb wrote. The socket goes into root_, where Query() and SuperuserUrl() look for it.
  config << "\nlisten_addresses = '127.0.0.1'\n"
         << "unix_socket_directories = '" << root_ << "'\n"
         << "fsync = off\nsynchronous_commit = off\nfull_page_writes = off\n";
  if (!config) {
    *error = "cannot write the server's settings";
    return false;
  }
  password_ = RandomPassword();
  std::ofstream passwords(passwordFile_);
  // The fields are host, port, database, role and password. The port is a wildcard because Start()
  // may choose it again, and both host spellings are listed because libpq compares the host as
  // text.
  passwords << "127.0.0.1:*:*:" << kLoginRole << ":" << password_ << "\n"
            << "localhost:*:*:" << kLoginRole << ":" << password_ << "\n";
  passwords.close();
  // libpq ignores a password file that the group or others can read.
  chmod(passwordFile_.c_str(), S_IRUSR | S_IWUSR);
  initialised_ = true;
  return true;
}

bool PostgresServer::EnableTls(const std::string& hostName, std::string* error) {
  if (running_) {
    *error = "EnableTls() wants a server that is not running";
    return false;
  }
  // TLS can be asked for before the first start; the cluster is then created here.
  if (!initialised_ && !Initialise(error)) return false;
  const std::string folder = root_ + "/tls";
  if (!MakeTlsAuthority(folder, error)) return false;
  // Clients that verify the host compare it with these alternative names. The temporary stream
  // closes here, before openssl reads the file.
  std::ofstream(folder + "/server.ext")
      << "subjectAltName=DNS:" << hostName << ",IP:127.0.0.1\n"
      << "basicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n";
  std::vector<std::string> request = {"req"};
  request.insert(request.end(), kNewKey.begin(), kNewKey.end());
  request.insert(request.end(),
                 {"-keyout", "@/server.key", "-out", "@/server.csr", "-subj", "/CN=" + hostName});
  // The first command makes the server's key and a signing request, the second has the authority
  // sign it with the extensions above.
  if (!RunOpenssl(folder, request, error) ||
      !RunOpenssl(folder,
                  {"x509", "-req", "-in", "@/server.csr", "-CA", "@/ca.crt", "-CAkey", "@/ca.key",
                   "-CAcreateserial", "-days", "2", "-extfile", "@/server.ext", "-out",
                   "@/server.crt"},
                  error)) {
    return false;
  }
  // The server reads its key only when no one else may.
  const std::string key = folder + "/server.key";
  chmod(key.c_str(), S_IRUSR | S_IWUSR);
  // Only the owner can read the key now, so the owner has to be the account the server runs as.
  if (asRoot_) {
    const passwd* user = getpwnam(kServerUser);
    if (!user || chown(key.c_str(), user->pw_uid, user->pw_gid) != 0 ||
        chown(folder.c_str(), user->pw_uid, user->pw_gid) != 0) {
      *error = "cannot hand the server's key to the user \"postgres\"";
      return false;
    }
  }
  std::ofstream config(dataDir_ + "/postgresql.conf", std::ios::app);
  config << "ssl = on\nssl_cert_file = '" << folder << "/server.crt'\nssl_key_file = '" << key
         << "'\n";
  // libpq looks the password up by the host name in the URL, so UrlNamed() needs an entry for this
  // name too.
  std::ofstream passwords(passwordFile_, std::ios::app);
  passwords << hostName << ":*:*:" << kLoginRole << ":" << password_ << "\n";
  if (!config || !passwords) {
    *error = "cannot write the server's TLS settings";
    return false;
  }
  tlsAuthority_ = folder + "/ca.crt";
  return true;
}

namespace {

// Fills `target` with links to the entries of `installed`, and of `staged`
// (which win): a folder that both hold becomes a folder of its own, merged
// the same way.
bool MergeFolders(const fs::path& installed, const fs::path& staged, const fs::path& target) {
  std::error_code ec;
  fs::create_directories(target, ec);
  if (ec) return false;
  // Installed entries are linked first, so that a staged entry of the same name replaces the link
  // afterwards.
  for (const fs::path& from : {installed, staged}) {
    // A side that does not exist adds nothing, so an extension may stage only one of the two
    // trees.
    if (!fs::is_directory(from, ec)) continue;
    for (const fs::directory_entry& entry : fs::directory_iterator(from, ec)) {
      const fs::path name = entry.path().filename();
      const fs::path link = target / name;
      const bool bothFolders = fs::is_directory(installed / name, ec) &&
                               fs::is_directory(staged / name, ec);
      if (bothFolders) {
        // Merged once, on the installed pass, since the recursion already covers both sides; the
        // staged pass skips the name.
        if (from == installed && !MergeFolders(installed / name, staged / name, link)) return false;
        continue;
      }
      // create_symlink() fails on an existing name. Removing a link leaves the file it points to
      // untouched.
      fs::remove(link, ec);
      fs::create_symlink(entry.path(), link, ec);
      if (ec) return false;
    }
  }
  return true;
}

}  // namespace

bool PostgresServer::ServeExtensions(const std::string& stage, std::string* error) {
  if (running_) {
    *error = "ServeExtensions() wants a server that is not running";
    return false;
  }
  if (!initialised_ && !Initialise(error)) return false;
  // Debian's layout: PREFIX/lib/postgresql/V/bin, PREFIX/lib/postgresql/V/lib
  // and PREFIX/share/postgresql/V. The server finds the last two from the
  // folder of its own program, so a copy of it in ROOT/lib/postgresql/V/bin
  // serves ROOT/lib/postgresql/V/lib and ROOT/share/postgresql/V.
  const fs::path bin(binDir_);
  const std::string version = bin.parent_path().filename().string();
  // For /usr/lib/postgresql/16/bin the version is "16", and four steps up from bin give /usr.
  const fs::path prefix = bin.parent_path().parent_path().parent_path().parent_path();
  const fs::path tree = fs::path(root_) / "install";
  const fs::path lib = fs::path("lib") / "postgresql" / version / "lib";
  const fs::path share = fs::path("share") / "postgresql" / version;
  // relative_path() drops the leading slash; joining an absolute path would discard `stage`. The
  // stage /tmp/s and the prefix /usr give /tmp/s/usr.
  const fs::path staged = fs::path(stage) / prefix.relative_path();
  if (!fs::exists(staged / lib) && !fs::exists(staged / share)) {
    *error = "nothing staged for PostgreSQL " + version + " under " + stage;
    return false;
  }
  if (!MergeFolders(prefix / lib, staged / lib, tree / lib) ||
      !MergeFolders(prefix / share, staged / share, tree / share)) {
    *error = "cannot lay out the server's folders under " + tree.string();
    return false;
  }
  const fs::path program = tree / "lib" / "postgresql" / version / "bin" / "postgres";
  std::error_code ec;
  fs::create_directories(program.parent_path(), ec);
  // A copy, not a link: the server resolves links to find its own folder.
  fs::copy_file(bin / "postgres", program, fs::copy_options::overwrite_existing, ec);
  if (ec) {
    *error = "cannot copy the server program: " + ec.message();
    return false;
  }
  // Set only after everything is in place, so a failed call does not switch StartServer() to an
  // incomplete copy.
  serverProgram_ = program.string();
  return true;
}

bool PostgresServer::Start(std::string* error) {
  if (running_) return true;
  // Asks about the roles, not initialised_, because EnableTls() or ServeExtensions() may have
  // created the cluster already.
  const bool first = !rolesMade_;
  if (!initialised_ && !Initialise(error)) return false;
  // The port is chosen free just before the start; another process may take
  // it in between, so a failed start is tried again on another port.
  std::string output;
  for (int attempt = 0; attempt < 3 && !running_; ++attempt) {
    // A restart keeps its port, so URLs handed out earlier still work; only the first start and
    // retries choose a new one. The newest "port" line wins: after 40001 fails and 40002 is
    // appended, the server uses 40002.
    if (first || attempt > 0 || port_ == 0) {
      port_ = FreePort();
      std::ofstream config(dataDir_ + "/postgresql.conf", std::ios::app);
      config << "port = " << port_ << "\n";
    }
    running_ = StartServer(&output);
  }
  if (!running_) {
    *error = "the server did not start: " + output + Log();
    return false;
  }
  if (first) {
    const std::string role =
        std::string("CREATE ROLE ") + kLoginRole + " LOGIN PASSWORD '" + password_ + "'";
    std::string ignored;
    // Runs in the "postgres" database, as kDatabase does not exist yet. The role comes first
    // because it will own that database.
    if (!Query(role, &ignored, error, "postgres") || !CreateDatabase(kDatabase, error)) {
      return false;
    }
    rolesMade_ = true;
  }
  return true;
}

bool PostgresServer::StartServer(std::string* output) const {
  std::vector<std::string> argv;
  if (asRoot_) argv = {"runuser", "-u", kServerUser, "--"};
  // With -w, pg_ctl returns once the server accepts connections, or fails after 60 seconds, so
  // Start() can query at once. With -l the server's messages go to the file that Log() reads.
  argv.insert(argv.end(),
              {binDir_ + "/pg_ctl", "-D", dataDir_, "-l", logFile_, "-w", "-t", "60"});
  if (!serverProgram_.empty()) argv.insert(argv.end(), {"-p", serverProgram_});
  argv.push_back("start");
  return Run(argv, output) == 0;
}

bool PostgresServer::Stop(std::string* error) {
  if (!running_) return true;
  std::string output;
  // A fast stop disconnects clients and rolls back their work instead of waiting for them. On
  // failure running_ stays true, so the destructor tries again.
  if (!RunServerTool("pg_ctl", {"-D", dataDir_, "-m", "fast", "-w", "-t", "60", "stop"}, &output)) {
    *error = "the server did not stop: " + output;
    return false;
  }
  running_ = false;
  return true;
}

bool PostgresServer::Query(const std::string& sql, std::string* output, std::string* error,
                           const std::string& database) const {
  // No personal psql settings (-X), bare rows without headers (-q -A -t), and a failing exit
  // status on an SQL error. A folder as the host means the Unix socket in it.
  const std::vector<std::string> argv = {
      binDir_ + "/psql", "-X", "-q", "-A", "-t", "-v", "ON_ERROR_STOP=1",
      "-h", root_, "-p", std::to_string(port_), "-U", kSuperuser, "-d", database, "-c", sql};
  std::string text;
  // On failure psql's whole output goes to *error and *output is left alone.
  if (Run(argv, &text) != 0) {
    *error = text;
    return false;
  }
  *output = text;
  return true;
}

bool PostgresServer::QueryAs(const std::string& url, const std::string& sql, std::string* output,
                             std::string* error) {
  // The -w option forbids a password prompt, so a missing password fails at once. The password
  // comes from the URL or from the file that SetClientEnvironment() names.
  const std::vector<std::string> argv = {
      FindBinDir() + "/psql", "-X", "-q", "-A", "-t", "-w", "-v", "ON_ERROR_STOP=1",
      "-d", url, "-c", sql};
  std::string text;
  if (Run(argv, &text) != 0) {
    *error = text;
    return false;
  }
  *output = text;
  return true;
}

bool PostgresServer::CreateDatabase(const std::string& name, std::string* error) const {
  std::string ignored;
  // The quotes keep capitals and hyphens in the name; the name itself must not contain a double
  // quote.
  return Query("CREATE DATABASE \"" + name + "\" OWNER " + kLoginRole, &ignored, error,
               "postgres");
}

// Carries no password: clients find it through SetClientEnvironment().
std::string PostgresServer::Url(const std::string& database) const {
  return "postgresql://127.0.0.1:" + std::to_string(port_) + "/" + database + "?user=" +
         kLoginRole;
}

std::string PostgresServer::SuperuserUrl(const std::string& database) const {
  // The empty host part leaves the choice to the "host" parameter, here the socket's folder.
  return "postgresql:///" + database + "?host=" + root_ + "&port=" + std::to_string(port_) +
         "&user=" + kSuperuser;
}

std::string PostgresServer::UrlNamed(const std::string& hostName) const {
  // "hostaddr" makes the client connect to the loopback address without a name lookup, while
  // `hostName` still serves for the certificate check and the password file.
  return "postgresql://" + hostName + ":" + std::to_string(port_) +
         "/records?hostaddr=127.0.0.1&user=" + kLoginRole;
}

// Needs EnableTls() first. With verify-full the client checks both the signing authority and the
// name, so a name that is not in the certificate is refused.
std::string PostgresServer::TlsUrl(const std::string& hostName) const {
  return UrlNamed(hostName) + "&sslmode=verify-full&sslrootcert=" + tlsAuthority_;
}

std::string PostgresServer::UrlWithWrongPassword(const std::string& database) const {
  // A password in the URL takes precedence over the password file, and the prefix makes it differ
  // from the real one.
  return Url(database) + "&password=not-" + password_;
}

void PostgresServer::SetClientEnvironment() const {
  // Applies to the whole process and to the psql children that inherit its environment; with
  // several servers, the last call wins.
  setenv("PGPASSFILE", passwordFile_.c_str(), 1);
}

// Empty until Initialise() has chosen the log's path.
std::string PostgresServer::Log() const { return logFile_.empty() ? "" : ReadFile(logFile_); }

}  // namespace ridgekit::testing
