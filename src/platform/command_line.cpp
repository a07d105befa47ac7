#include "platform/command_line.h"

#include <getopt.h>

#include <string_view>

namespace gx5t {

bool CommandLine::Has(const std::string& name) const {
  for (const GivenOption& o : options)
    if (o.name == name) return true;
  return false;
}

std::string CommandLine::Last(const std::string& name, const std::string& fallback) const {
  std::string value = fallback;
  for (const GivenOption& o : options)
    if (o.name == name) value = o.value;
  return value;
}

std::vector<std::string> CommandLine::All(const std::string& name) const {
  std::vector<std::string> values;
  for (const GivenOption& o : options)
    if (o.name == name) values.push_back(o.value);
  return values;
}

namespace {

// The option a refused word meant, for the message: the one whose name the
// word (up to "=") spells or begins, when exactly one does.
const OptionSpec* MeantOption(std::string_view word, const std::vector<OptionSpec>& specs) {
  if (word.substr(0, 2) != "--") return nullptr;
  std::string_view name = word.substr(2, word.find('=') == std::string_view::npos ? std::string_view::npos
                                                                                   : word.find('=') - 2);
  const OptionSpec* found = nullptr;
  int matches = 0;
  for (const OptionSpec& s : specs) {
    if (s.name == name) return &s;
    if (std::string_view(s.name).substr(0, name.size()) == name) found = &s, ++matches;
  }
  return matches == 1 ? found : nullptr;
}

}  // namespace

CommandLine ParseCommandLine(const std::vector<std::string>& args, const std::vector<OptionSpec>& specs,
                             const std::function<bool(const std::string&)>& operand_word) {
  CommandLine line;
  // "-" first: operands come back in order, whatever POSIXLY_CORRECT says;
  // ":" next: a missing value is told apart from an unknown option.
  std::string short_options = "-:";
  std::vector<option> long_options;
  for (std::size_t i = 0; i < specs.size(); ++i) {
    const OptionSpec& s = specs[i];
    long_options.push_back({s.name.c_str(), s.takes_value ? required_argument : no_argument, nullptr,
                            static_cast<int>(256 + i)});
    if (s.short_name) {
      short_options += s.short_name;
      if (s.takes_value) short_options += ':';
    }
  }
  long_options.push_back({nullptr, 0, nullptr, 0});

  // Operand words that look like options stand in the argument vector as
  // a word getopt leaves alone, and are put back when they come out.
  const std::string kStandIn = std::string("\x01", 1);
  std::vector<std::string> words = {"gx5t"};
  std::vector<std::string> stood_in;
  bool ended = false;
  for (const std::string& a : args) {
    if (a == "--") ended = true;
    if (!ended && operand_word && a.size() > 1 && a[0] == '-' && operand_word(a)) {
      words.push_back(kStandIn + std::to_string(stood_in.size()));
      stood_in.push_back(a);
    } else {
      words.push_back(a);
    }
  }
  auto operand = [&](const std::string& word) {
    if (word.rfind(kStandIn, 0) == 0) return stood_in[std::stoul(word.substr(1))];
    return word;
  };
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);

  opterr = 0;
  optind = 0;  // a full reset, in case anything parsed before
  const int argc = static_cast<int>(words.size());
  for (;;) {
    int index = -1;
    const int before = optind == 0 ? 1 : optind;
    const int c = getopt_long(argc, argv.data(), short_options.c_str(), long_options.data(), &index);
    if (c == -1) break;
    if (c == 1) {
      line.operands.push_back(operand(optarg));
      continue;
    }
    // The word the option stood in: getopt moves on past it once it is
    // used up, and stays on a word of several short flags until then.
    const int at = optind > before ? optind - 1 : optind;
    const std::string word = at < argc ? argv[at] : "";
    if (c == ':' || c == '?') {
      const OptionSpec* meant = MeantOption(word, specs);
      if (c == ':') {
        line.error = (meant ? "--" + meant->name : "-" + std::string(1, static_cast<char>(optopt))) + " needs a value";
      } else if (meant && !meant->takes_value) {
        line.error = "--" + meant->name + " takes no value";
      } else {
        line.error = "unknown option " + word;
      }
      break;
    }
    const OptionSpec* spec = nullptr;
    if (c >= 256) {
      spec = &specs[static_cast<std::size_t>(c - 256)];
    } else {
      for (const OptionSpec& s : specs)
        if (s.short_name == c) spec = &s;
    }
    if (!spec) {
      line.error = "unknown option -" + std::string(1, static_cast<char>(c));
      break;
    }
    line.options.push_back({spec->name, spec->takes_value && optarg ? optarg : ""});
  }
  line.operands_before_end = line.operands.size();
  if (line.error.empty() && optind < argc) {
    // What stood after "--".
    for (int i = optind; i < argc; ++i) line.operands.push_back(operand(argv[i]));
  }
  optind = 0;
  return line;
}

}  // namespace gx5t
