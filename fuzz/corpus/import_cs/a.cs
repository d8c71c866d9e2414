class A { [DataRow("a\x41", 2)] void M(int a = 5) { var s = $"x{a}"; } }
