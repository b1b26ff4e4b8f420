#pragma once

// The texts the load driver sends: "load <client> <seq>", so that a receiver
// knows who sent each message and where it stands in that sender's order.
#include <optional>
#include <string>
#include <string_view>

namespace ezu::load {

struct MessageTag {
  int client = 0;
  int seq = 0;
};

std::string message_text(MessageTag tag);

// The tag of a text made by message_text; nothing for any other text.
std::optional<MessageTag> parse_message_text(std::string_view text);

}  // namespace ezu::load
