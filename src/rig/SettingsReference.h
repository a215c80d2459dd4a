#pragma once
// The configuration reference, made from the settings table: every section
// and key with its default, the values it takes, what it does, and which
// features stay off until switched on. docs/configuration.md and a section
// of the manual page are this text; a test keeps them in step with the table
// (tools/config_reference.cpp rewrites them).
#include <QString>

// The whole of docs/configuration.md.
QString SettingsReferenceMarkdown();

// The manual page's settings section, in roff, between its two marker lines.
QString SettingsReferenceManSection();

// `aManPage` with what stands between the marker lines replaced by the
// section; empty when the page has no markers.
QString WithSettingsReference(const QString& aManPage);
