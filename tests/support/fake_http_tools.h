#pragma once
// Pieces both fake servers need: decoding what a client sent, and cutting
// a connection without an answer.

#include <string>

namespace testing_support::http_tools {

// Percent-decoding; with `plus_is_space`, "+" is a space (forms, queries).
std::string decode(const std::string& s, bool plus_is_space);

// Closes the server side of the connection between this process's port
// `server_port` and the client's `remote_port`, so the client gets no
// answer at all.
void drop_connection(int server_port, int remote_port);

}  // namespace testing_support::http_tools
