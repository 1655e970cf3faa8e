/*
 * Forwards the engine's allocated-memory total; the sample and print hooks have empty bodies.
 */
#include "Assets/Scripts/AOTScript/Common/ProfilerUtility.h"

#include "engine/core/application.h"

void ProfilerUtility::BeginSample(const std::string& /*name*/) {}

void ProfilerUtility::EndSample() {}

std::int64_t ProfilerUtility::GetTotalMem() {
  return engine::Application::TotalAllocatedMemory();
}

void ProfilerUtility::PrintMenInfo() {}
