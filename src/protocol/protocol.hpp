#pragma once

#include "../client/client.hpp"

#include <cstdint>
#include <string_view>

// The chat protocol's commands on a client. The C boundary has already checked
// the handle and measured every text argument.
int connect(ezu_client& client, std::string_view token, std::int64_t now);
int join(ezu_client& client, std::string_view channel_id, std::int64_t now);
int receive(ezu_client& client, const char* frame);
int send_message(ezu_client& client, std::string_view text, std::string_view client_id,
                 std::int64_t now);
void tick(ezu_client& client, std::int64_t now);
void disconnect(ezu_client& client);

// now + 10000, saturating instead of wrapping to a deadline long past.
std::int64_t deadline_after(std::int64_t now) noexcept;
