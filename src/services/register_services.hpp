#pragma once
// Makes the service managers known to scene data and installs the platform probes they rely on.
void RegisterServicesComponents();
