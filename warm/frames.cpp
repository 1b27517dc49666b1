#include "frames.h"

#include <errno.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>

namespace morv::warm {
namespace {

bool write_all(int socket, const char* bytes, size_t count) {
  while (count > 0) {
    const ssize_t sent = send(socket, bytes, count, MSG_NOSIGNAL);
    if (sent < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes += sent;
    count -= static_cast<size_t>(sent);
  }
  return true;
}

bool read_all(int socket, char* bytes, size_t count) {
  while (count > 0) {
    const ssize_t got = recv(socket, bytes, count, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (got == 0) {
      errno = EPROTO;
      return false;
    }
    bytes += got;
    count -= static_cast<size_t>(got);
  }
  return true;
}

}  // namespace

bool send_message(int socket, const std::vector<std::string>& fields, const int* descriptors,
                  int descriptor_count) {
  if (descriptor_count < 0 || descriptor_count > kMaxDescriptors) {
    errno = EINVAL;
    return false;
  }
  std::string body;
  for (const std::string& field : fields) {
    body += field;
    body += '\0';
  }
  if (body.size() > kMaxMessage) {
    errno = EMSGSIZE;
    return false;
  }
  const uint32_t length = static_cast<uint32_t>(body.size());
  iovec part{const_cast<uint32_t*>(&length), sizeof length};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * kMaxDescriptors)] = {};
  msghdr header{};
  header.msg_iov = &part;
  header.msg_iovlen = 1;
  if (descriptor_count > 0) {
    header.msg_control = control;
    header.msg_controllen = CMSG_SPACE(sizeof(int) * descriptor_count);
    cmsghdr* rights = CMSG_FIRSTHDR(&header);
    rights->cmsg_level = SOL_SOCKET;
    rights->cmsg_type = SCM_RIGHTS;
    rights->cmsg_len = CMSG_LEN(sizeof(int) * descriptor_count);
    std::memcpy(CMSG_DATA(rights), descriptors, sizeof(int) * descriptor_count);
  }
  ssize_t sent;
  while ((sent = sendmsg(socket, &header, MSG_NOSIGNAL)) < 0 && errno == EINTR) {
  }
  if (sent < 0) return false;
  // The rest of the length, should the first send have cut it.
  if (!write_all(socket, reinterpret_cast<const char*>(&length) + sent, sizeof length - sent)) return false;
  return write_all(socket, body.data(), body.size());
}

bool receive_message(int socket, Message& message) {
  message.fields.clear();
  message.descriptors.clear();
  uint32_t length = 0;
  iovec part{&length, sizeof length};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * kMaxDescriptors)];
  msghdr header{};
  header.msg_iov = &part;
  header.msg_iovlen = 1;
  header.msg_control = control;
  header.msg_controllen = sizeof control;
  ssize_t got;
  while ((got = recvmsg(socket, &header, MSG_CMSG_CLOEXEC)) < 0 && errno == EINTR) {
  }
  if (got < 0) return false;
  for (cmsghdr* rights = CMSG_FIRSTHDR(&header); rights; rights = CMSG_NXTHDR(&header, rights)) {
    if (rights->cmsg_level != SOL_SOCKET || rights->cmsg_type != SCM_RIGHTS) continue;
    const size_t count = (rights->cmsg_len - CMSG_LEN(0)) / sizeof(int);
    for (size_t i = 0; i < count; i++) {
      int fd;
      std::memcpy(&fd, CMSG_DATA(rights) + i * sizeof(int), sizeof fd);
      message.descriptors.push_back(fd);
    }
  }
  if (got == 0) {
    errno = 0;
    return false;
  }
  const bool whole = (header.msg_flags & MSG_CTRUNC) == 0 &&
                     read_all(socket, reinterpret_cast<char*>(&length) + got, sizeof length - got) &&
                     length <= kMaxMessage;
  std::string body;
  if (whole) {
    body.resize(length);
    if (!read_all(socket, body.data(), length)) {
      close_descriptors(message);
      return false;
    }
  }
  if (!whole || (!body.empty() && body.back() != '\0')) {
    close_descriptors(message);
    errno = EPROTO;
    return false;
  }
  for (size_t start = 0; start < body.size();) {
    const size_t end = body.find('\0', start);
    message.fields.emplace_back(body, start, end - start);
    start = end + 1;
  }
  if (message.fields.empty()) {
    close_descriptors(message);
    errno = EPROTO;
    return false;
  }
  return true;
}

void close_descriptors(Message& message) {
  for (int fd : message.descriptors) close(fd);
  message.descriptors.clear();
}

}  // namespace morv::warm
