// The templates and the register index kept for a run (see kept_files.h).
#include "server/kept_files.h"

#include "platform/text_reader.h"

int KeptTemplate(RunFiles& files, const std::string& name,
                 std::shared_ptr<const TemplateLines>& lines) {
  auto found = files.keptTemplates.find(name);
  if (found != files.keptTemplates.end()) {
    lines = found->second;
    return 0;
  }
  platform::TextReader reader;
  if (const int err = reader.Open(name)) return err;
  auto read = std::make_shared<TemplateLines>();
  while (!reader.AtEnd()) read->push_back(reader.ReadLine());
  reader.Close();
  lines = read;
  files.keptTemplates.emplace(name, std::move(read));
  return 0;
}

void DropKeptFiles(RunFiles& files) {
  files.keptTemplates.clear();
  files.registerIndex.Drop();
}
