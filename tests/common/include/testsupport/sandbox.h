#pragma once
// Every test process runs in a private sandbox: a fresh directory and a fresh
// object namespace, exported through the environment variables the platform
// layer reads, so that tests running in parallel never meet each other's
// registry, devices, serial ports, drives or named objects. Child processes
// started by a test inherit the same sandbox.
#include <string>

namespace testsupport {

// Root of this process's sandbox directory (created by the test main).
const std::string& sandboxDir();

// The named-object namespace of this process's sandbox.
const std::string& objectNamespace();

// Creates the sandbox and exports its variables. Called once by the test main;
// programs with their own main() (GUI tests) may call it themselves. It first
// reclaims what stale sandboxes left.
void setUpSandbox();

// Removes the sandboxes of this user whose processes are gone (killed by
// CTest on a time-out, say), with their named objects. A live sandbox holds
// a lock that keeps it.
void reclaimStaleSandboxes();

// Removes the sandbox directory and any named objects left in its namespace.
void tearDownSandbox();

}  // namespace testsupport
