#pragma once

// What an ezu_session handle is: a host session driven from the game's thread.
// The network's threads run the connection; everything they and the library
// report waits in an EventBuffer for the game's poll. The game's calls go to
// the library at once (join, send) or are posted to the network (pause,
// resume, close); none waits on the network.
#include "event_buffer.hpp"
#include "network.hpp"
#include "session.hpp"
#include "session_options.hpp"

#include <memory>
#include <string>

namespace ezu::session {

class Relay;

class GameSession {
 public:
  // `shared` null: the session gets a network thread of its own. Throws
  // std::system_error when that thread cannot be started.
  GameSession(host::Url url, Network* shared);
  ~GameSession();
  GameSession(const GameSession&) = delete;
  GameSession& operator=(const GameSession&) = delete;

  // Why the option was refused, or nothing.
  std::string set_option(const std::string& name, const std::string& value);
  bool start();
  // Starts pairing `player_name` for the channel kept joined with the
  // pairing service at `service_url`. Returns why it cannot start, or nothing.
  std::string pair(const char* service_url, const char* player_name);
  bool poll(const char** name, const char** json);
  bool join(const char* channel);
  // `id_out` (EZU_SESSION_ID_SIZE bytes) receives the id used unless null.
  bool send(const char* text, const char* client_id, char* id_out);
  bool pause();
  bool resume();
  bool close();

 private:
  std::shared_ptr<host::Session> make_session();
  void configure();
  void start_session();

  Options options_;
  std::unique_ptr<Network> own_network_;
  Network& network_;
  std::shared_ptr<Relay> relay_;
  std::shared_ptr<host::Session> session_;
  // What the client of session_ was made with: changing either before start
  // takes a new host session, since a client keeps them for life.
  host::Delivery made_mode_ = host::Delivery::callback;
  host::Recorder* made_recorder_ = nullptr;
  Event polled_;  // what the last poll handed out
  bool started_ = false;
  bool paused_ = false;
  bool closing_ = false;
};

}  // namespace ezu::session
