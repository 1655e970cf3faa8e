#pragma once

/// Registers the launcher's component types and their public fields with the content type
/// registry, so that scenes and templates can name them. Runs once when the library loads; a
/// second call registers them again (harmless).
void RegisterLauncherTypes();
