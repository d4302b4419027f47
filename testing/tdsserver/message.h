// A server message as the client sees it (EED token): Sybase-style number,
// severity and state. Statement failures travel as SqlError.
#ifndef KELM_TESTING_TDSSERVER_MESSAGE_H_
#define KELM_TESTING_TDSSERVER_MESSAGE_H_

#include <stdexcept>
#include <string>

namespace tdsserver {

struct ServerMessage {
  int number = 0;
  int severity = 0;
  int state = 1;
  std::string text;
  std::string procedure;
  int line = 1;
};

class SqlError : public std::runtime_error {
 public:
  explicit SqlError(ServerMessage message)
      : std::runtime_error(message.text), message_(std::move(message)) {}
  SqlError(int number, int severity, std::string text)
      : SqlError(ServerMessage{number, severity, 1, std::move(text), {}, 1}) {}
  const ServerMessage& message() const { return message_; }

 private:
  ServerMessage message_;
};

// Numbers the server uses (the Sybase ones where they are known).
inline constexpr int kMsgSyntax = 102;
inline constexpr int kMsgUnclosedQuote = 105;
inline constexpr int kMsgMustDeclare = 137;
inline constexpr int kMsgInvalidColumn = 207;
inline constexpr int kMsgObjectNotFound = 208;
inline constexpr int kMsgDateConversion = 249;
inline constexpr int kMsgNullNotAllowed = 515;
inline constexpr int kMsgDatabaseNotFound = 911;
inline constexpr int kMsgDeadlock = 1205;
inline constexpr int kMsgDuplicateKey = 2601;
inline constexpr int kMsgObjectExists = 2714;
inline constexpr int kMsgProcedureNotFound = 2812;
inline constexpr int kMsgNoBeginTransaction = 3902;
inline constexpr int kMsgNoBeginForRollback = 3903;
inline constexpr int kMsgLoginFailed = 4002;
inline constexpr int kMsgFunctionNotFound = 14216;
inline constexpr int kMsgOther = 50000;

}  // namespace tdsserver

#endif  // KELM_TESTING_TDSSERVER_MESSAGE_H_
