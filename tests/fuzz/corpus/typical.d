0.5      Número de Mach inicial
3.0      Número de Mach final
26       Número de pontos a calcular
1.4      Razão entre os calores específicos
