// The templates and the register index kept for a run (see kept_files.h).
#include "server/kept_files.h"

#include "platform/text_reader.h"

int KeptTemplate(RunContext& ctx, const std::string& name,
                 std::shared_ptr<const TemplateLines>& lines) {
  auto found = ctx.keptTemplates.find(name);
  if (found != ctx.keptTemplates.end()) {
    lines = found->second;
    return 0;
  }
  platform::TextReader reader;
  if (const int err = reader.Open(name)) return err;
  auto read = std::make_shared<TemplateLines>();
  while (!reader.AtEnd()) read->push_back(reader.ReadLine());
  reader.Close();
  lines = read;
  ctx.keptTemplates.emplace(name, std::move(read));
  return 0;
}

void DropKeptFiles(RunContext& ctx) {
  ctx.keptTemplates.clear();
  ctx.registerIndex.Drop();
}
