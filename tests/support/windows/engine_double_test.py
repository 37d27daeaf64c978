#!/usr/bin/env python3
"""The engine double's own contract, driven by a host of the tests' own
(engine_double/contract_host.cpp) under Wine:

    engine_double_test.py --dll EmbeddedBrowserWebView.dll --host contract_host.exe

Run under wine-run.sh --host.
"""
import argparse
import glob
import os
import subprocess
import sys
import unittest

import engine_double as ed

SCENARIO = r"""
# the start page, its frames and what they post
on http://harumona.localhost/*
  request http://harumona.localhost/missing.js script
  frame same http://harumona.localhost/inner.html
  frame other https://other.example/frame
  post top one
  post same two
  post other three
  postjson top {"not":"a string"}
  newwindow https://example.com/popup
  download https://example.com/report.pdf report.pdf
  drop C:\users\Public\a.txt
  permission camera
  permission microphone
  permission camera
  permission microphone
  wait 100
  navigate https://remote.example/
on https://remote.example/ fail HOST_NAME_NOT_RESOLVED times 1
on string
  post top retry
on https://remote.example/
  post top four
  close
"""

ARGS = None


def run_host(mode=None, scenario=SCENARIO):
    rt = ed.install(ARGS.dll, scenario=scenario)
    windows_dll = rt.windows_folder + r"\EBWebView\x64\EmbeddedBrowserWebView.dll"
    cmd = ["wine", ARGS.host, windows_dll] + ([mode] if mode else [])
    proc = subprocess.run(cmd, capture_output=True, text=True, timeout=60)
    out = {}
    for line in proc.stdout.splitlines():
        name, _, value = line.partition(" ")
        out.setdefault(name, []).append(value)
    print(proc.stdout)
    return proc, out, ed.read_log(rt.log)


def saved_permission_files():
    return glob.glob(ed.linux_path(r"C:\users") + "/*/AppData/Local/ContractHost/engine-double-permissions")


class Contract(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        for path in saved_permission_files():
            os.remove(path)
        cls.proc, cls.out, cls.log = run_host()
        for path in saved_permission_files():
            os.remove(path)
        print("\n".join(str(e) for e in cls.log.events))

    def test_host_ran_to_its_end(self):
        self.assertEqual(self.proc.returncode, 0)
        self.assertEqual(self.out["close"], ["requested"])

    def test_completions_come_from_the_message_loop_never_inside_a_call(self):
        self.assertEqual(self.out["create_returned"], ["0x00000000"])
        self.assertEqual(self.out["completed_inside_call"], ["no"])
        self.assertEqual(self.out["reentrant_delivery"], ["no"])
        self.assertEqual(self.out["script_added"], ["0x00000000 1"])

    def test_calls_from_another_thread_fail(self):
        self.assertEqual(self.out["navigate_from_other_thread"], ["0x8001010e"])  # RPC_E_WRONG_THREAD
        self.assertEqual(self.log.first("wrong_thread")["method"], "ICoreWebView2::Navigate")

    def test_everything_released_by_exit(self):
        problems = [e for e in self.log.faults() if e["event"] != "wrong_thread"]
        self.assertEqual(problems, [])
        self.assertEqual(self.log.first("exit")["leaked"], 0)
        self.assertEqual(self.log.of("unimplemented"), [])

    def test_environment_logged(self):
        create = self.log.first("create_environment")
        self.assertEqual(create["apartment"], "sta")
        self.assertTrue(create["user_data_folder"].endswith("\\ContractHost"))
        self.assertEqual(self.log.first("environment_options")["TargetCompatibleBrowserVersion"], "120.0.2210.91")
        self.assertEqual(self.log.first("bounds")["rect"], [0, 0, 1280, 800])
        self.assertEqual(self.log.first("setting", name="AreDevToolsEnabled")["value"], False)

    def test_served_from_the_host(self):
        page = self.log.first("served", uri="http://harumona.localhost/")
        self.assertEqual((page["status"], page["context"]), (200, "document"))
        self.assertEqual(page["headers"], {"Content-Type": "text/html; charset=utf-8"})
        self.assertEqual(page["body"], "<!doctype html><title>start</title>")
        missing = self.log.first("served", uri="http://harumona.localhost/missing.js")
        self.assertEqual((missing["status"], missing["context"]), (404, "script"))
        self.assertFalse(self.log.first("request", uri="https://other.example/frame")["intercepted"])

    def test_answers_reach_the_frame_that_posted(self):
        posted = [(e["frame"], e["source"], e["message"]) for e in self.log.of("posted_to_frame")]
        self.assertEqual(posted, [
            ("top", "http://harumona.localhost/", "echo:one"),
            ("same", "http://harumona.localhost/inner.html", "echo:two"),
            ("other", "https://other.example/frame", "echo:three"),
            ("top", "about:blank", "echo:retry"),
            ("top", "https://remote.example/", "echo:four"),
        ])

    def test_user_actions(self):
        self.assertTrue(self.log.first("new_window")["handled"])
        self.assertFalse(self.log.first("new_window")["popup_opened"])
        download = self.log.first("download")
        self.assertFalse(download["cancelled"])
        self.assertTrue(download["path"].endswith("\\Downloads\\report.pdf"))
        self.assertEqual(self.log.first("navigation_cancelled")["uri"], "file:///C:/users/Public/a.txt")
        self.assertEqual(self.log.of("file_loaded"), [])

    def test_a_state_saved_in_the_profile_answers_without_the_event(self):
        # The host allows the camera as saved by default, the microphone
        # for the one request (SavesInProfile FALSE).
        got = [(p["kind"], p["raised"], p["saved"], p["outcome"]) for p in self.log.of("permission")]
        self.assertEqual(got, [("camera", True, True, "granted"), ("microphone", True, False, "granted"),
                               ("camera", False, False, "granted"), ("microphone", True, False, "granted")])
        self.assertEqual(self.out.get("permission_asked"), ["2", "1", "1"])

    def test_failure_then_success(self):
        self.assertEqual(self.log.top_navigations(),
                         ["http://harumona.localhost/", "https://remote.example/", "about:blank",
                          "https://remote.example/"])
        self.assertEqual(self.log.first("navigate_to_string")["html"], "<p>unreachable</p>")
        self.assertEqual(self.log.first("navigation_failed")["status"], "HOST_NAME_NOT_RESOLVED")
        # HOST_NAME_NOT_RESOLVED is 13 in COREWEBVIEW2_WEB_ERROR_STATUS; file: cancelled is 14.
        self.assertIn("0 13", self.out["navigation_completed"])
        self.assertIn("0 14", self.out["navigation_completed"])
        self.assertEqual(self.out["navigation_completed"][-2:], ["1 0", "1 0"])  # the host's page, then success

    def test_back_list_keeps_the_error_page_and_the_string_document(self):
        history = self.log.of("history")
        self.assertEqual([e["action"] for e in history], ["push"] * 4)
        self.assertEqual(history[-1]["entries"], ["http://harumona.localhost/", "https://remote.example/", "string",
                                                  "https://remote.example/"])
        self.assertEqual(history[-1]["index"], 3)

    def test_frames_of_a_replaced_document_are_destroyed(self):
        self.assertEqual(self.log.of("frame_destroyed", frame="same")[0]["frame"], "same")


class Refusals(unittest.TestCase):
    def test_options_without_a_target_version_fail_the_creation(self):
        proc, out, log = run_host("--null-version")
        self.assertEqual(out["environment"], ["0x80070057"])  # E_INVALIDARG
        self.assertEqual(out["completed_inside_call"], ["no"])
        self.assertIsNone(log.first("environment_options")["TargetCompatibleBrowserVersion"])

    def test_a_reference_kept_to_exit_is_reported(self):
        proc, out, log = run_host("--leak")
        leaks = log.of("leak")
        self.assertEqual([e["object"] for e in leaks], ["view"])
        with self.assertRaises(AssertionError):
            log.assert_clean()

    def test_scenario_mistakes_are_reported(self):
        proc, out, log = run_host(scenario="hang nothing\non http://harumona.localhost/* fail NO_SUCH_STATUS\n"
                                           "  jump\n  process_failed printer\n  close\n")
        self.assertEqual([e["text"] for e in log.of("scenario_error")],
                         ["hang what? nothing", "unknown status NO_SUCH_STATUS", "unknown step jump",
                          "process_failed printer "])


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--dll", required=True)
    parser.add_argument("--host", required=True)
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
