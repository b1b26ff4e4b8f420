#pragma once

#include "client.hpp"

#include <string>

// Queue mode: appends an event under the queue's limits, or replaces the whole
// queue with the overflow "close" event and fails the client.
void enqueue(ezu_client& client, const char* name, const std::string& payload);

// Moves the oldest event's strings to the host; 0 when the queue is empty.
int poll_event(ezu_client& client, char** name_out, char** json_out);
