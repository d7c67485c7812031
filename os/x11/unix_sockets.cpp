/*
 * Matches the clients of a Unix server socket with the processes that hold them, using inode
 * numbers as the common key. The address read from a connected descriptor is normalised like the
 * names in the kernel's listing, so the result of unix_peer_address() can be passed to
 * unix_client_sockets(). That function asks the kernel over netlink for connected sockets and
 * collects the clients' ends. process_socket_inodes() gets numbers of the same kind from /proc,
 * ready to be compared with them.
 */
#include "os/x11/unix_sockets.h"

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <linux/sock_diag.h>
#include <linux/unix_diag.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <optional>
#include <system_error>

#include "os/x11/host_records.h"

namespace sv::os::x11 {
namespace fs = std::filesystem;

namespace {

// An abstract address starts with a NUL; a named one may end with its
// terminator.
std::string comparable_unix_address(std::string_view raw) {
  if (!raw.empty() && raw.front() == '\0') raw.remove_prefix(1);
  while (!raw.empty() && raw.back() == '\0') raw.remove_suffix(1);
  return std::string(raw);
}

// Owns the descriptor, so each return path closes it, and a copy would close it twice. A negative
// value is left alone.
class NetlinkSocket {
 public:
  explicit NetlinkSocket(int fd) : fd_(fd) {}
  ~NetlinkSocket() {
    if (fd_ >= 0) ::close(fd_);
  }
  NetlinkSocket(const NetlinkSocket&) = delete;
  NetlinkSocket& operator=(const NetlinkSocket&) = delete;
  [[nodiscard]] int get() const { return fd_; }

 private:
  int fd_;
};

Result<void> send_unix_diag_dump(int netlink) {
  struct {
    nlmsghdr header;
    unix_diag_req request;
  } message{};
  message.header.nlmsg_len = sizeof(message);
  message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  message.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
  message.request.sdiag_family = AF_UNIX;
  // The states form a bit mask: bit 1 selects established sockets, which leaves the listening one
  // out.
  message.request.udiag_states = 1U << TCP_ESTABLISHED;
  message.request.udiag_show = UDIAG_SHOW_NAME | UDIAG_SHOW_PEER;
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  if (::sendto(netlink, &message, sizeof(message), 0, reinterpret_cast<sockaddr*>(&kernel),
               sizeof(kernel)) < 0) {
    return fail("could not ask for the Unix sockets: " + std::string(std::strerror(errno)));
  }
  return {};
}

}  // namespace

Result<std::string> unix_peer_address(int descriptor) {
  sockaddr_un peer{};
  socklen_t length = sizeof(peer);
  if (::getpeername(descriptor, reinterpret_cast<sockaddr*>(&peer), &length) != 0) {
    return fail("no peer address: " + std::string(std::strerror(errno)));
  }
  // An unnamed peer returns only the family, so a length that ends where sun_path begins means
  // there is no address.
  if (peer.sun_family != AF_UNIX || length <= offsetof(sockaddr_un, sun_path)) {
    return fail("the peer is no named Unix socket");
  }
  // The returned length bounds the name, as an abstract one need not have a terminator. For
  // /tmp/.X11-unix/X0 with a length of 20, 20 - 2 leaves 18 bytes: 17 characters and one NUL at
  // the front or back, which is dropped.
  return comparable_unix_address(
      std::string_view(peer.sun_path, length - offsetof(sockaddr_un, sun_path)));
}

Result<std::unordered_set<std::uint64_t>> unix_client_sockets(std::string_view address) {
  const NetlinkSocket netlink(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG));
  if (netlink.get() < 0) {
    return fail("no socket diagnostics: " + std::string(std::strerror(errno)));
  }
  SV_TRY(send_unix_diag_dump(netlink.get()));

  // Each accepted end carries the address it was accepted on and names its
  // peer, the client's end.
  std::unordered_set<std::uint64_t> clients;
  alignas(nlmsghdr) std::array<char, 32768> buffer{};
  // The listing can span several datagrams and NLMSG_DONE marks its end. An error midway returns
  // no partial set.
  for (;;) {
    const ssize_t received = ::recv(netlink.get(), buffer.data(), buffer.size(), 0);
    if (received < 0) {
      if (errno == EINTR) continue;
      return fail("could not read the Unix sockets: " + std::string(std::strerror(errno)));
    }
    auto remaining = static_cast<std::uint32_t>(received);
    for (auto* header = reinterpret_cast<nlmsghdr*>(buffer.data()); NLMSG_OK(header, remaining);
         header = NLMSG_NEXT(header, remaining)) {
      if (header->nlmsg_type == NLMSG_DONE) return clients;
      if (header->nlmsg_type == NLMSG_ERROR) return fail("the Unix socket listing failed");
      const auto* socket = static_cast<const unix_diag_msg*>(NLMSG_DATA(header));
      if (socket->udiag_type != SOCK_STREAM) continue;
      std::optional<std::string> name;
      std::uint32_t peer = 0;
      // The attributes fill what the fixed part leaves: with nlmsg_len 64, a 16-byte header and a
      // 16-byte unix_diag_msg, 64 - 32 gives 32 bytes.
      auto attributes_length = static_cast<int>(header->nlmsg_len - NLMSG_LENGTH(sizeof(*socket)));
      for (auto* attribute = reinterpret_cast<rtattr*>(const_cast<unix_diag_msg*>(socket) + 1);
           RTA_OK(attribute, attributes_length);
           attribute = RTA_NEXT(attribute, attributes_length)) {
        const auto* data = static_cast<const char*>(RTA_DATA(attribute));
        if (attribute->rta_type == UNIX_DIAG_NAME) {
          name = comparable_unix_address(std::string_view(data, RTA_PAYLOAD(attribute)));
        } else if (attribute->rta_type == UNIX_DIAG_PEER && RTA_PAYLOAD(attribute) >= 4) {
          std::memcpy(&peer, data, sizeof(peer));
        }
      }
      // A socket without a name attribute never equals the address, and peer 0 means none was
      // reported.
      if (peer != 0 && name == address) clients.insert(peer);
    }
    if (received == 0) return clients;
  }
}

std::unordered_set<std::uint64_t> process_socket_inodes(pid_t pid) {
  std::unordered_set<std::uint64_t> inodes;
  std::error_code error;
  for (fs::directory_iterator entry("/proc/" + std::to_string(pid) + "/fd", error), end;
       !error && entry != end; entry.increment(error)) {
    std::error_code link_error;
    const std::string target = fs::read_symlink(entry->path(), link_error).native();
    // A descriptor can be closed between the listing and this read, so it is skipped and the rest
    // still count.
    if (link_error) continue;
    if (const auto inode = socket_link_inode(target)) inodes.insert(*inode);
  }
  return inodes;
}

}  // namespace sv::os::x11
