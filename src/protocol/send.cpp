#include "../client/json_text.hpp"
#include "protocol.hpp"

#include <string>

namespace {
constexpr std::size_t text_byte_limit = 8000;
constexpr std::size_t text_unit_limit = 2000;
constexpr std::size_t client_id_length = 36;
constexpr std::size_t pending_limit = 32;

// Character classes of the "C" locale, fixed so that a host's setlocale or
// code page never changes which messages and ids are accepted.
bool is_space(unsigned char byte) { return byte == ' ' || (byte >= 0x09 && byte <= 0x0D); }

bool is_hex_digit(unsigned char byte) {
  return (byte >= '0' && byte <= '9') || (byte >= 'a' && byte <= 'f') ||
         (byte >= 'A' && byte <= 'F');
}

// UTF-16 code units, counted from the lead bytes alone: continuation bytes
// weigh nothing and four-byte leads weigh two, so no decoding is needed.
std::size_t unit_weight(unsigned char byte) {
  if (byte >= 0x80 && byte <= 0xBF) return 0;
  return byte >= 0xF0 ? 2 : 1;
}

bool has_valid_length(std::string_view text) {
  if (text.empty() || text.size() > text_byte_limit) return false;
  std::size_t units = 0;
  bool blank = true;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    units += unit_weight(byte);
    blank = blank && is_space(byte);
  }
  return !blank && units <= text_unit_limit;
}

bool is_uuid_form(std::string_view id) {
  if (id.size() != client_id_length) return false;
  for (std::size_t i = 0; i < id.size(); ++i) {
    const auto byte = static_cast<unsigned char>(id[i]);
    const bool hyphen_position = i == 8 || i == 13 || i == 18 || i == 23;
    if (hyphen_position ? byte != '-' : !is_hex_digit(byte)) return false;
  }
  return true;
}

// The strict serialisation both rejects ill-formed UTF-8 and produces the text
// that is sent, so the frame is serialised once.
int record_and_send(ezu_client& client, std::string_view text, std::string_view client_id,
                    std::int64_t now) {
  try {
    owned_json frame;
    put_members(*frame, "channelId", client.channel, "clientId", client_id, "text", text, "type",
                "msg");
    borrowed_text frame_text(client.text_buffer);
    write_strict_text(*frame, *frame_text);
    const auto entry = client.pending.emplace(std::string(client_id), deadline_after(now)).first;
    try {
      client.emit_text("send", *frame_text);
    } catch (const std::exception&) {
      // The frame never reached the host, so the message was not sent.
      client.pending.erase(entry);
      throw;
    }
    return 1;
  } catch (const std::exception&) {
    return client.error("Message is not valid UTF-8.");
  }
}
}  // namespace

int send_message(ezu_client& client, std::string_view text, std::string_view client_id,
                 std::int64_t now) {
  if (client.state != joined || client.tearing_down)
    return client.error("Join a chat before sending.");
  if (!has_valid_length(text)) return client.error("Messages must contain 1\xE2\x80\x93" "2000 characters.");
  if (text.front() == '/') return client.error("Game chat does not run Ezu account commands.");
  if (!is_uuid_form(client_id) || client.pending.count(client_id) != 0)
    return client.error("Use a fresh UUID for each message.");
  if (client.pending.size() >= pending_limit)
    return client.error("Wait for pending message confirmations.");
  return record_and_send(client, text, client_id, now);
}
