// The login agent's property list for any label and program arguments: it is refused for text that
// XML cannot hold, and otherwise libxml2 reads it as well-formed XML whose strings are exactly the
// texts given, in the plist layout.
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "fuzz_input.h"
#include "platform/os/login_item_files.h"

namespace {

struct DocFree {
  void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};

std::string_view name_of(const xmlNode* node) { return reinterpret_cast<const char*>(node->name); }

std::string content_of(const xmlNode* node) {
  xmlChar* content = xmlNodeGetContent(node);
  std::string text = content ? reinterpret_cast<const char*>(content) : "";
  xmlFree(content);
  return text;
}

std::vector<const xmlNode*> elements(const xmlNode* parent) {
  std::vector<const xmlNode*> children;
  for (const xmlNode* child = parent->children; child; child = child->next) {
    if (child->type == XML_ELEMENT_NODE) children.push_back(child);
  }
  return children;
}

// The strings of the dictionary, in document order: the label, then the program arguments.
std::vector<std::string> dictionary_strings(const xmlDoc* doc) {
  const xmlNode* root = xmlDocGetRootElement(doc);
  FUZZ_CHECK(root && name_of(root) == "plist");
  const auto top = elements(root);
  FUZZ_CHECK(top.size() == 1 && name_of(top[0]) == "dict");
  const auto members = elements(top[0]);
  FUZZ_CHECK(members.size() == 8);
  const char* const keys[] = {"Label", "ProcessType", "ProgramArguments", "RunAtLoad"};
  for (std::size_t i = 0; i < 4; ++i) {
    FUZZ_CHECK(name_of(members[2 * i]) == "key" && content_of(members[2 * i]) == keys[i]);
  }
  std::vector<std::string> strings{content_of(members[1])};
  FUZZ_CHECK(name_of(members[5]) == "array");
  for (const xmlNode* argument : elements(members[5])) {
    FUZZ_CHECK(name_of(argument) == "string");
    strings.push_back(content_of(argument));
  }
  return strings;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto texts = ketrona::fuzz::split_texts(ketrona::fuzz::as_text(data, size), 4);
  const std::vector<std::string> arguments(texts.begin() + 1, texts.end());
  std::string plist;
  try {
    plist = ketrona::launch_agent_plist(texts[0], arguments);
  } catch (const std::invalid_argument&) {
    return 0;
  }
  // No network and no DTD: the document type is named, never fetched.
  const std::unique_ptr<xmlDoc, DocFree> doc(xmlReadMemory(plist.data(), static_cast<int>(plist.size()), "agent.plist",
                                                           nullptr,
                                                           XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
  FUZZ_CHECK(doc != nullptr);
  std::vector<std::string> expected{texts[0]};
  expected.insert(expected.end(), arguments.begin(), arguments.end());
  FUZZ_CHECK(dictionary_strings(doc.get()) == expected);
  return 0;
}
