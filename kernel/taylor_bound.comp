// Body of the bound kernel. The host prepends a generated header that declares the grid
// sizes mg, mb, my, the work-group shape and the output block Output.Data[tileSize][tileSize][2].
//
// One invocation bounds one grid point (g, b) = (zg / mg, zb / mb). With e(x) = exp(2 pi i x),
// rho = (5 + sqrt 29) / 2, residue q in 0..4 and the phases
//   theta0 = y + q/5,   theta1 = g + (1 - 1/rho) b + y/rho - q,
// level l has the D-factor Di_l = sum_{k=0..4} e(k theta_l) and the E-factor Ei_l = e(5 theta_l),
// and D = Di_0 Di_1 + Ei_0, E = Di_0 Ei_1. At each y sample the modulus of the second-order
// Taylor polynomial of D (E) over one grid step in every coordinate is bounded by
//   |D| + sum_i |d_i D| h_i + 1/2 sum_(i,j) |d_i d_j D| h_i h_j,   h = (1/mg, 1/mb, 1/(5 my)),
// the largest such bound per y block of width 1/5 is taken, the blocks 0..27 (D) and 0..141 (E)
// are summed and the largest sum over q is kept. The host adds the third-order remainder.
//
// Complex numbers are vec2 (real, imaginary). All arithmetic is single precision.

layout(location = 0) uniform int goffset;  // g index of the tile's first grid point
layout(location = 1) uniform int boffset;  // b index of the tile's first grid point

// e(x) = exp(2 pi i x); 6.2831853e0f is 2 pi.
vec2 fe(float x)
{
	return vec2(cos(6.2831853e0f * x), sin(6.2831853e0f * x));
}

vec2 fComplexTimes(vec2 A, vec2 B)
{
	return vec2(A.x * B.x - A.y * B.y, A.x * B.y + A.y * B.x);
}

vec2 fComplexTimesI(vec2 A)
{
	return vec2(-A.y, A.x);
}

float dsup;
float esup;

// State of the current point and residue, shared by the sample steps. The sample step is a
// function of its own because software rasterisers cap the loop iterations of one invocation
// (llvmpipe: 65,535 in all loops together, and it ends the loops silently); the sample loop
// therefore runs 9 steps per iteration, ceil((my + 1) / 9) iterations for the my + 1 samples
// of a block (89 for my = 800).
const vec2 one = vec2(1.f, 0.f);
float fq;
float fg;
float fb;
float fys;
float fmg;
float fmb;
float fatmy;
// Taylor denominators: 1/h_i for a first-order term, 2/(h_i h_j) for a second-order term.
float R_g;
float R_b;
float R_y;
float R_gg;
float R_gb;
float R_gy;
float R_bg;
float R_bb;
float R_by;
float R_yg;
float R_yb;
float R_yy;

// One y sample zy of the block starting at fys: folds the sample's bound of |D| (when withD)
// and of |E| into the block maxima. Each distinct value of fe is evaluated once.
void fSampleStep(uint zy, const bool withD, inout float dsummandsup, inout float esummandsup)
{
	float fymb = (fys + float(zy) / fatmy) - fb;  // y - b

	// Level 0: the phase is y (formed as b + (y - b)); the q-terms k q / 5 are its shift.
	float t = fb + fymb;
	vec2 u_1 = fe(2.e-1f * fq + t);
	vec2 u_2 = fe(4.e-1f * fq + 2.f * t);
	vec2 u_3 = fe(6.e-1f * fq + 3.f * t);
	vec2 u_4 = fe(8.e-1f * fq + 4.f * t);
	vec2 u_5 = fe(5.f * t);
	vec2 Di_0_ = one + u_1 + u_2 + u_3 + u_4;
	vec2 Ei_0_ = u_5;
	// Derivatives in y: term k of the D-factor gains 2 pi i k per derivative, the E-factor
	// 2 pi i 5. The scratch sums carry i k and -k^2, the constants the powers of 2 pi (10 pi).
	vec2 td = fComplexTimesI(u_1 + 2.f * u_2 + 3.f * u_3 + 4.f * u_4);
	vec2 te = fComplexTimesI(u_5);
	vec2 Di_0_y = 6.2831853e0f * td;
	vec2 Ei_0_y = 3.1415927e1f * te;
	td = -(u_1 + 4.f * u_2 + 9.f * u_3 + 16.f * u_4);
	te = -u_5;
	vec2 Di_0_yy = 3.9478418e1f * td;
	vec2 Ei_0_yy = 9.8696044e2f * te;

	// Level 1: the phase g + b + (y - b)/rho; 1.925824e-1f is 1/rho = rho - 5. The q-terms
	// -k q are whole numbers and change no value of e; they are kept as written.
	t = (fg + fb) + 1.925824e-1f * fymb;
	vec2 v_1 = fe(-fq + t);
	vec2 v_2 = fe(-2.f * fq + 2.f * t);
	vec2 v_3 = fe(-3.f * fq + 3.f * t);
	vec2 v_4 = fe(-4.f * fq + 4.f * t);
	vec2 v_5 = fe(5.f * t);
	vec2 Di_1_ = one + v_1 + v_2 + v_3 + v_4;
	vec2 Ei_1_ = v_5;
	// Phase gradient (1, 1 - 1/rho, 1/rho): first-derivative constants 2 pi c_i (10 pi c_i),
	// second-derivative constants (2 pi)^2 c_i c_j ((10 pi)^2 c_i c_j).
	td = fComplexTimesI(v_1 + 2.f * v_2 + 3.f * v_3 + 4.f * v_4);
	te = fComplexTimesI(v_5);
	vec2 Di_1_g = 6.2831853e0f * td;
	vec2 Di_1_b = 5.0731544e0f * td;
	vec2 Di_1_y = 1.2100309e0f * td;
	vec2 Ei_1_g = 3.1415927e1f * te;
	vec2 Ei_1_b = 2.5365772e1f * te;
	vec2 Ei_1_y = 6.0501546e0f * te;
	td = -(v_1 + 4.f * v_2 + 9.f * v_3 + 16.f * v_4);
	te = -v_5;
	vec2 Di_1_gg = 3.9478418e1f * td;
	vec2 Di_1_gb = 3.1875569e1f * td;
	vec2 Di_1_gy = 7.6028486e0f * td;
	vec2 Di_1_bg = 3.1875569e1f * td;
	vec2 Di_1_bb = 2.5736895e1f * td;
	vec2 Di_1_by = 6.1386737e0f * td;
	vec2 Di_1_yg = 7.6028486e0f * td;
	vec2 Di_1_yb = 6.1386737e0f * td;
	vec2 Di_1_yy = 1.4641748e0f * td;
	vec2 Ei_1_gg = 9.8696044e2f * te;
	vec2 Ei_1_gb = 7.9688923e2f * te;
	vec2 Ei_1_gy = 1.9007121e2f * te;
	vec2 Ei_1_bg = 7.9688923e2f * te;
	vec2 Ei_1_bb = 6.4342238e2f * te;
	vec2 Ei_1_by = 1.5346684e2f * te;
	vec2 Ei_1_yg = 1.9007121e2f * te;
	vec2 Ei_1_yb = 1.5346684e2f * te;
	vec2 Ei_1_yy = 3.6604371e1f * te;

	// D = Di_0 Di_1 + Ei_0 and its derivatives by the product rule; level 0 depends on y alone.
	if (withD)
	{
		vec2 D_2_ = fComplexTimes(Di_0_, Di_1_) + Ei_0_;
		vec2 D_2_g = fComplexTimes(Di_0_, Di_1_g);
		vec2 D_2_b = fComplexTimes(Di_0_, Di_1_b);
		vec2 D_2_y = fComplexTimes(Di_0_y, Di_1_) + fComplexTimes(Di_0_, Di_1_y) + Ei_0_y;
		vec2 D_2_gg = fComplexTimes(Di_0_, Di_1_gg);
		vec2 D_2_gb = fComplexTimes(Di_0_, Di_1_gb);
		vec2 D_2_gy = fComplexTimes(Di_0_y, Di_1_g) + fComplexTimes(Di_0_, Di_1_gy);
		vec2 D_2_bg = fComplexTimes(Di_0_, Di_1_bg);
		vec2 D_2_bb = fComplexTimes(Di_0_, Di_1_bb);
		vec2 D_2_by = fComplexTimes(Di_0_y, Di_1_b) + fComplexTimes(Di_0_, Di_1_by);
		vec2 D_2_yg = fComplexTimes(Di_0_y, Di_1_g) + fComplexTimes(Di_0_, Di_1_yg);
		vec2 D_2_yb = fComplexTimes(Di_0_y, Di_1_b) + fComplexTimes(Di_0_, Di_1_yb);
		vec2 D_2_yy = fComplexTimes(Di_0_yy, Di_1_) + fComplexTimes(Di_0_y, Di_1_y)
			+ fComplexTimes(Di_0_y, Di_1_y) + fComplexTimes(Di_0_, Di_1_yy) + Ei_0_yy;
		float dabs = length(D_2_) + length(D_2_g) / R_g + length(D_2_b) / R_b
			+ length(D_2_y) / R_y + length(D_2_gg) / R_gg + length(D_2_gb) / R_gb
			+ length(D_2_gy) / R_gy + length(D_2_bg) / R_bg + length(D_2_bb) / R_bb
			+ length(D_2_by) / R_by + length(D_2_yg) / R_yg + length(D_2_yb) / R_yb
			+ length(D_2_yy) / R_yy;
		dsummandsup = max(dsummandsup, dabs);
	}

	// E = Di_0 Ei_1 and its derivatives.
	vec2 E_2_ = fComplexTimes(Di_0_, Ei_1_);
	vec2 E_2_g = fComplexTimes(Di_0_, Ei_1_g);
	vec2 E_2_b = fComplexTimes(Di_0_, Ei_1_b);
	vec2 E_2_y = fComplexTimes(Di_0_y, Ei_1_) + fComplexTimes(Di_0_, Ei_1_y);
	vec2 E_2_gg = fComplexTimes(Di_0_, Ei_1_gg);
	vec2 E_2_gb = fComplexTimes(Di_0_, Ei_1_gb);
	vec2 E_2_gy = fComplexTimes(Di_0_y, Ei_1_g) + fComplexTimes(Di_0_, Ei_1_gy);
	vec2 E_2_bg = fComplexTimes(Di_0_, Ei_1_bg);
	vec2 E_2_bb = fComplexTimes(Di_0_, Ei_1_bb);
	vec2 E_2_by = fComplexTimes(Di_0_y, Ei_1_b) + fComplexTimes(Di_0_, Ei_1_by);
	vec2 E_2_yg = fComplexTimes(Di_0_y, Ei_1_g) + fComplexTimes(Di_0_, Ei_1_yg);
	vec2 E_2_yb = fComplexTimes(Di_0_y, Ei_1_b) + fComplexTimes(Di_0_, Ei_1_yb);
	vec2 E_2_yy = fComplexTimes(Di_0_yy, Ei_1_) + fComplexTimes(Di_0_y, Ei_1_y)
		+ fComplexTimes(Di_0_y, Ei_1_y) + fComplexTimes(Di_0_, Ei_1_yy);
	float eabs = length(E_2_) + length(E_2_g) / R_g + length(E_2_b) / R_b
		+ length(E_2_y) / R_y + length(E_2_gg) / R_gg + length(E_2_gb) / R_gb
		+ length(E_2_gy) / R_gy + length(E_2_bg) / R_bg + length(E_2_bb) / R_bb
		+ length(E_2_by) / R_by + length(E_2_yg) / R_yg + length(E_2_yb) / R_yb
		+ length(E_2_yy) / R_yy;
	esummandsup = max(esummandsup, eabs);
}

// The largest block bound over the my + 1 samples zy = 0..my of the block starting at fys.
// When 9 does not divide my + 1, the last iteration's steps past my take the sample my again:
// a repeated sample leaves a maximum as it is, and no sample outside the block is taken.
void fBlockSup(const bool withD, inout float dsummandsup, inout float esummandsup)
{
	for (uint zy = 0u; zy <= my; zy += 9u)
	{
		fSampleStep(zy, withD, dsummandsup, esummandsup);
		fSampleStep(min(zy + 1u, my), withD, dsummandsup, esummandsup);
		fSampleStep(min(zy + 2u, my), withD, dsummandsup, esummandsup);
		fSampleStep(min(zy + 3u, my), withD, dsummandsup, esummandsup);
		fSampleStep(min(zy + 4u, my), withD, dsummandsup, esummandsup);
		fSampleStep(min(zy + 5u, my), withD, dsummandsup, esummandsup);
		fSampleStep(min(zy + 6u, my), withD, dsummandsup, esummandsup);
		fSampleStep(min(zy + 7u, my), withD, dsummandsup, esummandsup);
		fSampleStep(min(zy + 8u, my), withD, dsummandsup, esummandsup);
	}
}

// Sets dsup (esup) to the largest over q of the sum over the blocks 0..27 (0..141) of the
// largest second-order Taylor bound of |D| (|E|) at the block's samples.
void fDESupTaylor_a5_w2_d2()
{
	fmg = float(mg);
	fmb = float(mb);
	fatmy = 5.f * float(my);  // y steps per unit of y
	R_g = fmg;
	R_b = fmb;
	R_y = fatmy;
	R_gg = 2.f * pow(fmg, 2.f);
	R_gb = (2.f * fmg) * fmb;
	R_gy = (2.f * fmg) * fatmy;
	R_bg = (2.f * fmg) * fmb;
	R_bb = 2.f * pow(fmb, 2.f);
	R_by = (2.f * fmb) * fatmy;
	R_yg = (2.f * fmg) * fatmy;
	R_yb = (2.f * fmb) * fatmy;
	R_yy = 2.f * pow(fatmy, 2.f);

	dsup = 0.f;
	esup = 0.f;
	uint zg = uint(goffset) + gl_GlobalInvocationID.x;
	uint zb = uint(boffset) + gl_GlobalInvocationID.y;
	fg = float(zg) / fmg;
	fb = float(zb) / fmb;

	for (uint q = 0u; q < 5u; ++q)
	{
		fq = float(q);
		float dsum = 0.f;
		float esum = 0.f;
		// Blocks 0..27, 27 being the integer part of rho^2 + 1: both D and E.
		for (uint n = 0u; n <= 27u; ++n)
		{
			float dsummandsup = 0.f;
			float esummandsup = 0.f;
			fys = float(n) / 5.f;
			fBlockSup(true, dsummandsup, esummandsup);
			dsum += dsummandsup;
			esum += esummandsup;
		}
		// Blocks 28..141, 141 being the integer part of rho^3 + 1: E alone.
		for (uint n = 28u; n <= 141u; ++n)
		{
			float dsummandsup = 0.f;
			float esummandsup = 0.f;
			fys = float(n) / 5.f;
			fBlockSup(false, dsummandsup, esummandsup);
			esum += esummandsup;
		}
		dsup = max(dsup, dsum);
		esup = max(esup, esum);
	}
}

void main()
{
	uint x = gl_GlobalInvocationID.x;
	uint y = gl_GlobalInvocationID.y;
	if (uint(goffset) + x <= mg && uint(boffset) + y <= mb)
	{
		fDESupTaylor_a5_w2_d2();
	}
	else
	{
		dsup = 0.f;
		esup = 0.f;
	}
	Output.Data[x][y][0] = dsup;
	Output.Data[x][y][1] = esup;
}
