#pragma once

// Sets up the process for the browser engine; call it before the application object is made.
// As root the engine refuses to start with its sandbox on, so the sandbox is turned off then;
// on the offscreen platform the engine's GPU process is turned off, which it cannot use there.
void prepareBrowserEngine();
