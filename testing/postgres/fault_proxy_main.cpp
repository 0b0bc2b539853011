// A TCP proxy in front of a test's PostgreSQL server that breaks the network
// once, at a chosen moment of a client's conversation:
//
//   fault_proxy TARGET_PORT TEXT silence|cut [AFTER]
//
// It listens on a free port of 127.0.0.1, prints "port N", and forwards every
// connection to 127.0.0.1:TARGET_PORT until a client sends TEXT (a statement
// of its own, such as "COMMIT"), on a connection that has sent AFTER before
// when AFTER is given. That message still reaches the server; then
//   silence: nothing more crosses in either direction, on any connection,
//            and new connections are taken but never answered; the sockets
//            stay open, as when a host or the network between vanishes;
//   cut:     the server's answer to that message is read and dropped, and
//            that connection is closed on both sides, as when a connection
//            breaks just after a message arrived; others go on as before.
// It prints "fault" when it breaks the network. It ends when its standard
// input closes (the test that started it ended) or after ten minutes.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr auto kLifetime = std::chrono::minutes(10);
constexpr int kAnswerWaitMs = 10000;

struct Pair {
  int client;
  int server;
  std::string seen;  // the end of what the client sent, to find a text across reads
  bool armed;        // AFTER has been sent
};

// Whether `text` is in what the client sent, keeping enough of the end of
// it to find the text across reads.
bool Sent(std::string* seen, const std::string& text) {
  if (seen->find(text) != std::string::npos) return true;
  if (seen->size() > text.size()) seen->erase(0, seen->size() - text.size());
  return false;
}

int Listen(int* port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(fd, 64) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    return -1;
  }
  *port = ntohs(address.sin_port);
  return fd;
}

int ConnectToServer(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    if (fd >= 0) close(fd);
    return -1;
  }
  return fd;
}

bool WriteAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t written = send(fd, data, size, MSG_NOSIGNAL);
    if (written <= 0) return false;
    data += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

void Say(const char* line) {
  std::printf("%s\n", line);
  std::fflush(stdout);
}

// Reads the server's answer to the message that broke the connection, so
// that it is known to have been carried out, and drops it.
void DropAnswer(int server) {
  pollfd watched{server, POLLIN, 0};
  char buffer[4096];
  if (poll(&watched, 1, kAnswerWaitMs) > 0) {
    [[maybe_unused]] const ssize_t ignored = recv(server, buffer, sizeof buffer, 0);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if ((argc != 4 && argc != 5) ||
      (std::strcmp(argv[3], "silence") != 0 && std::strcmp(argv[3], "cut") != 0)) {
    std::fprintf(stderr, "usage: fault_proxy TARGET_PORT TEXT silence|cut [AFTER]\n");
    return 2;
  }
  const int target = std::atoi(argv[1]);
  const std::string text = argv[2];
  const std::string after = argc == 5 ? argv[4] : "";
  const bool silence = std::strcmp(argv[3], "silence") == 0;
  int port = 0;
  const int listener = Listen(&port);
  if (listener < 0) {
    std::perror("fault_proxy: listen");
    return 1;
  }
  std::printf("port %d\n", port);
  std::fflush(stdout);

  std::vector<Pair> pairs;
  std::vector<int> unanswered;  // taken after the silence began
  bool broken = false;
  const auto end = std::chrono::steady_clock::now() + kLifetime;
  while (std::chrono::steady_clock::now() < end) {
    std::vector<pollfd> watched = {{STDIN_FILENO, POLLIN, 0}, {listener, POLLIN, 0}};
    const bool forwarding = !(broken && silence);
    if (forwarding) {
      for (const Pair& pair : pairs) {
        watched.push_back({pair.client, POLLIN, 0});
        watched.push_back({pair.server, POLLIN, 0});
      }
    }
    if (poll(watched.data(), watched.size(), 1000) < 0) continue;
    if (watched[0].revents) {
      char ignored[64];
      if (read(STDIN_FILENO, ignored, sizeof ignored) <= 0) break;
    }
    // The pairs as polled; a connection taken below waits for the next poll.
    std::vector<Pair> open;
    for (std::size_t i = 0; forwarding && i < pairs.size(); ++i) {
      Pair& pair = pairs[i];
      bool alive = true;
      for (const bool fromClient : {true, false}) {
        const pollfd& side = watched[2 + 2 * i + (fromClient ? 0 : 1)];
        if (!alive || (broken && silence) || !(side.revents & (POLLIN | POLLHUP | POLLERR))) {
          continue;
        }
        char buffer[65536];
        const ssize_t got = recv(fromClient ? pair.client : pair.server, buffer, sizeof buffer, 0);
        if (got <= 0 || !WriteAll(fromClient ? pair.server : pair.client, buffer,
                                  static_cast<std::size_t>(got))) {
          alive = false;
          continue;
        }
        if (!fromClient || broken) continue;
        pair.seen.append(buffer, static_cast<std::size_t>(got));
        if (!pair.armed) {
          pair.armed = Sent(&pair.seen, after);
          if (pair.armed) pair.seen.erase(0, pair.seen.find(after) + after.size());
        }
        if (!pair.armed || !Sent(&pair.seen, text)) continue;
        broken = true;
        Say("fault");
        if (!silence) {
          DropAnswer(pair.server);
          alive = false;
        }
      }
      if (alive) {
        open.push_back(pair);
      } else {
        close(pair.client);
        close(pair.server);
      }
    }
    if (forwarding) pairs = open;
    if (watched[1].revents & POLLIN) {
      const int client = accept(listener, nullptr, nullptr);
      if (client >= 0 && broken && silence) {
        unanswered.push_back(client);
      } else if (client >= 0) {
        const int server = ConnectToServer(target);
        if (server < 0) {
          close(client);
        } else {
          pairs.push_back({client, server, {}, after.empty()});
        }
      }
    }
  }
  return 0;
}
