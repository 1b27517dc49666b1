// The messages of warm runs: between morv-run and the warm server, and
// between the server and its workers, over Unix stream sockets. A message
// is a 4-byte length (this machine's byte order: both ends run here) and
// that many bytes of fields, each ended by a NUL; descriptors it carries
// come with its length. The first field names the message (protocol.h).
#ifndef MORV_WARM_FRAMES_H
#define MORV_WARM_FRAMES_H

#include <cstddef>
#include <string>
#include <vector>

namespace morv::warm {

// A message's bound: an environment and a command line fit well within it.
constexpr size_t kMaxMessage = 8u << 20;
// Descriptors one message carries at most.
constexpr int kMaxDescriptors = 8;

struct Message {
  std::vector<std::string> fields;
  std::vector<int> descriptors;  // received ones are close-on-exec, the receiver's to close
};

// Sends the fields, with the descriptors; false with errno on failure.
bool send_message(int socket, const std::vector<std::string>& fields, const int* descriptors = nullptr,
                  int descriptor_count = 0);

// Reads one whole message; false at the stream's end (errno 0) or on a
// failure (errno set; a malformed message is EPROTO). Descriptors that
// came with a message that is then refused are closed.
bool receive_message(int socket, Message& message);

// Closes the message's descriptors.
void close_descriptors(Message& message);

}  // namespace morv::warm

#endif
