/*
 * Adds the options that commands share and explains a command line that could not be parsed. For
 * an error, ReportParseError first has FirstUnknownWord walk the raw arguments again, since a
 * misspelt word explains more than the parser's message about its consequences. That message is
 * used only when the walk finds nothing and a command was named.
 */
#include "CommandLine.h"

#include "ExitCode.h"
#include "OptionChecks.h"
#include "TerminalText.h"

#include <QString>

#include <cstdio>
#include <optional>

namespace cli {

namespace {

// The validator follows CLI11's convention: an empty text accepts the value, any other text is the
// error shown. It is static, so one instance serves each option that checks an address.
const CLI::Validator& DottedAddressValidator() {
  static const CLI::Validator validator([](std::string& value) { return CheckDottedAddress(value); }, "IPV4");
  return validator;
}

std::vector<std::string> OptionNames(const CLI::App* app) {
  std::vector<std::string> names;
  for (const CLI::Option* option : app->get_options()) {
    for (const std::string& name : option->get_lnames()) names.push_back("--" + name);
    for (const std::string& name : option->get_snames()) names.push_back("-" + name);
  }
  return names;
}

bool Contains(const std::vector<std::string>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// A value such as -1 or -.5, which the parser hands to the option before it.
bool LooksLikeNumber(const std::string& word) {
  // Looks only at the second character; the caller has already made sure that the first is a dash.
  return word.size() > 1 && ((word[1] >= '0' && word[1] <= '9') || word[1] == '.');
}

// "unknown option '--flie' (did you mean '--file'?)"
std::string Unknown(const char* what, const std::string& word, const std::vector<std::string>& valid) {
  std::string text = std::string("unknown ") + what + " '" + word + "'";
  if (const std::string nearest = Nearest(word, valid); !nearest.empty()) text += " (did you mean '" + nearest + "'?)";
  return text;
}

// The first word of the command line that names no command or option of the program, told
// as such; `command` is set to the command named, if any.
std::optional<std::string> FirstUnknownWord(const CLI::App& app, int argc, char** argv, const CLI::App** command) {
  const std::vector<std::string> global = OptionNames(&app);
  std::vector<std::string> commands;
  // With a filter, CLI11 goes through all subcommands; without one it would give only those
  // already parsed.
  for (const CLI::App* sub : app.get_subcommands([](const CLI::App*) { return true; }))
    commands.push_back(sub->get_name());
  std::vector<std::string> known = global;
  for (int i = 1; i < argc; ++i) {
    const std::string word = argv[i];
    // After a bare "--" the words are no longer options, so the walk ends.
    if (word == "--") break;
    if (word.size() > 1 && word[0] == '-' && !LooksLikeNumber(word)) {
      // Cuts off an attached value: --file=a.ini is looked up as --file. Without a '=' the whole
      // word is kept.
      const std::string name = word.substr(0, word.find('='));
      bool ok = Contains(known, name);
      // Short flags given together: -qv.
      if (!ok && name[1] != '-') {
        // Each letter must be a known flag by itself: -qv passes only if both -q and -v are known.
        ok = true;
        for (std::size_t c = 1; c < name.size(); ++c) ok = ok && Contains(known, std::string("-") + name[c]);
      }
      if (!ok) return Unknown("option", name, known);
    } else if (!*command) {
      // The first word that is not an option has to be the command. Later ones are not checked, as
      // they may be values of options.
      if (!Contains(commands, word)) return Unknown("command", word, commands);
      for (const CLI::App* sub : app.get_subcommands([](const CLI::App*) { return true; }))
        if (sub->get_name() == word) *command = sub;
      // After the command, its own options and the program's (which may follow it).
      known = OptionNames(*command);
      known.insert(known.end(), global.begin(), global.end());
    }
  }
  return std::nullopt;
}

void PrintLine(const std::string& text) {
  // The line break is added after the escaping, which would otherwise show it as \x0a.
  std::fputs(("kelvane-cli: " + TerminalText(QString::fromLocal8Bit(text.c_str())) + u'\n').toUtf8().constData(),
             stderr);
}

}  // namespace

// Binds the parsed values to options, which must live until parsing is over. With modbus false
// there is no --unit, and options.unit keeps the value it had.
void AddPcsOptions(CLI::App* command, PcsOptions& options, const std::string& what, bool modbus) {
  command->add_option("--pcs", options.addresses, what + " (dotted IPv4, one or more, required)")
      ->required()
      ->check(DottedAddressValidator())
      ->option_text("ADDRESS...");
  command->add_option("--port", options.port, "TCP port of the PCS, 1 to 65535 (default 502)")
      ->check(CLI::Range(1, 65535))
      ->option_text("PORT");
  if (modbus)
    command
        ->add_option("--unit", options.unit,
                     "Modbus unit id of every request, 0 to 255 (default 1; another for a PCS behind a gateway)")
        ->check(CLI::Range(0, 255))
        ->option_text("ID");
}

CLI::Option* AddAddressOption(CLI::App* command, const std::string& name, std::string& value,
                              const std::string& description) {
  return command->add_option(name, value, description)->check(DottedAddressValidator())->option_text("ADDRESS");
}

int ReportParseError(CLI::App& app, const CLI::ParseError& error, int argc, char** argv) {
  // CLI11 also reports a request for help as a ParseError, with exit code 0; app.exit prints the
  // help and gives the status.
  if (error.get_exit_code() == 0) return app.exit(error);
  const CLI::App* command = nullptr;
  const std::optional<std::string> unknown = FirstUnknownWord(app, argc, argv, &command);
  if (unknown)
    PrintLine(*unknown);
  else if (!command)
    PrintLine("no command given: update, batch, read or check");
  else
    PrintLine(command->get_name() + ": " + error.what());
  // The command is set even when an unknown word follows it, so a misspelt option after batch
  // still points to the help of batch.
  PrintLine(command ? "'kelvane-cli " + command->get_name() + " --help' lists its options"
                    : std::string("'kelvane-cli --help' lists the commands and options"));
  return kUsage;
}

}  // namespace cli
